"""A TCP peer of the tests' own on a port of 127.0.0.1 that the system
picks: one thread accepts every connection and hands it to the subclass's
`accepted`, until `close`. The fake collectors of the forwarding checks
stand on it and say only what they do with a connection."""
import socket
import threading


class TcpPeer:
    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # A port that a killed run left in TIME_WAIT can be taken again.
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.done = False

    def start(self):
        """Begins accepting; called by the subclass once its own state is
        set, since `accepted` may run at once."""
        threading.Thread(target=self._accept_all, daemon=True).start()

    def accepted(self, connection):
        raise NotImplementedError

    def _accept_all(self):
        while not self.done:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return  # closed
            self.accepted(connection)

    def close(self):
        self.done = True
        self.listener.close()
