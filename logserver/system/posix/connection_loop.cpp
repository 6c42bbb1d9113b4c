// connection_loop.cpp (POSIX) - one epoll loop, edge-triggered: an event
// puts its connection on the ready list, and the list is read in turn, a few
// messages per connection per round, so that no client starves another and
// reading can wait (the list simply keeps its place) while the handler's
// budget is spent; then only the handler's sole reader has turns.
#include "logserver/system/connection_loop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "logserver/system/posix/pipe_server_impl.h"
#include "logserver/system/system_error.h"

namespace nox::pipeserver {

namespace {

// The epoll keys of the listening socket and the stop pipe; connections
// count from kFirstConnection.
constexpr std::uint64_t kListenerKey = 0;
constexpr std::uint64_t kStopKey = 1;
constexpr ConnectionId kFirstConnection = 2;
// Messages read from one connection before the next ready one has its turn.
constexpr int kMessagesPerTurn = 8;
// Clients accepted in one round, before the ready ones have their turn.
constexpr int kAcceptsPerRound = 64;
// Events taken per wait.
constexpr int kEventsPerWait = 256;
// The pause after a failed accept (out of descriptors, say): the listener
// stays readable, so trying at once would only spin.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

class EpollLoop final : public ConnectionLoop {
 public:
  EpollLoop(PipeServer::Impl& server, std::size_t maxMessageBytes, int epoll)
      : server_(server),
        maxMessageBytes_(maxMessageBytes),
        buffer_(maxMessageBytes + 1),
        epoll_(epoll) {}

  ~EpollLoop() override {
    for (const auto& entry : connections_) {
      close(entry.second.fd);
    }
    close(epoll_);
  }

  void run(ConnectionHandler& handler, unsigned tickMs) override {
    handler_ = &handler;
    std::vector<epoll_event> events(kEventsPerWait);
    bool acceptDue = true;  // clients may have queued before the loop began
    while (!server_.stop.raised.load()) {
      // The connections that are ready first: a client is dropped at the
      // cap only when it is idle, not while its bytes wait here.
      bool soleMore = false;
      if (handler.mayRead()) {
        readReady();
      } else {
        soleMore = readSole();
      }
      if (acceptDue && std::chrono::steady_clock::now() >= acceptPausedUntil_) {
        acceptDue = !acceptSome();
      }
      handler.tick();
      // No wait while ready connections are left and may be read.
      const bool busy = handler.mayRead() ? !ready_.empty() : soleMore;
      int timeout = busy ? 0 : static_cast<int>(tickMs);
      if (acceptDue) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            acceptPausedUntil_ - std::chrono::steady_clock::now());
        timeout = std::max(0, std::min(timeout, static_cast<int>(left.count()) + 1));
      }
      const int count = epoll_wait(epoll_, events.data(), kEventsPerWait, timeout);
      if (count < 0 && errno != EINTR) {
        handler.acceptFailed(systemError("epoll_wait", errno));
        break;
      }
      for (int i = 0; i < count; ++i) {
        const std::uint64_t key = events[static_cast<std::size_t>(i)].data.u64;
        if (key == kListenerKey) {
          acceptDue = true;
        } else if (key != kStopKey) {
          markReady(key);
        }
      }
    }
    for (const auto& entry : connections_) {
      close(entry.second.fd);
    }
    connections_.clear();
    ready_.clear();
    handler_ = nullptr;
  }

  void end(ConnectionId id) override {
    const auto at = connections_.find(id);
    if (at != connections_.end()) {
      close(at->second.fd);  // closing also takes it out of the epoll set
      connections_.erase(at);
    }
  }

  bool hasUnread(ConnectionId id) override {
    const auto at = connections_.find(id);
    if (at == connections_.end()) {
      return false;
    }
    if (at->second.ready) {
      return true;
    }
    char byte;
    return recv(at->second.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }

  bool seesUnreadAtOnce() const override { return true; }

  bool watch(int fd, std::uint64_t key) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLET;
    event.data.u64 = key;
    return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
  }

 private:
  struct Connection {
    int fd = -1;
    bool ready = false;    // on ready_
    bool watched = false;  // in the epoll set
  };

  // Accepts waiting clients, up to kAcceptsPerRound, and reads each at once:
  // a client writes as soon as it is connected, and one that closes at once
  // is served and gone before the next is taken. False while clients may
  // still wait, or after a failure (then the next try waits for
  // kAcceptPause).
  bool acceptSome() {
    for (int accepted = 0; accepted < kAcceptsPerRound; ++accepted) {
      const int fd = accept4(server_.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          return true;
        }
        if (errno == EINTR || errno == ECONNABORTED) {
          continue;
        }
        handler_->acceptFailed(systemError("accept", errno));
        acceptPausedUntil_ = std::chrono::steady_clock::now() + kAcceptPause;
        return false;
      }
      const ConnectionId id = nextId_++;
      PeerIdentity peer;
      // The credentials the kernel recorded when the client connected.
      ucred credentials{};
      socklen_t size = sizeof credentials;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
          size == sizeof credentials) {
        peer.hasProcessId = credentials.pid > 0;
        peer.processId = static_cast<std::uint32_t>(credentials.pid);
        peer.hasUserId = true;
        peer.userId = credentials.uid;
      }
      connections_[id].fd = fd;
      handler_->connected(id, peer);
      if (connections_.count(id) != 0) {
        if (!mayReadNow(id) || readTurn(id, fd)) {
          markReady(id);
        }
      }
    }
    return false;
  }

  void markReady(ConnectionId id) {
    const auto at = connections_.find(id);
    if (at != connections_.end() && !at->second.ready) {
      at->second.ready = true;
      ready_.push_back(id);
    }
  }

  // One turn for each connection that was ready when the round began.
  void readReady() {
    for (std::size_t turns = ready_.size(); turns > 0 && handler_->mayRead(); --turns) {
      const ConnectionId id = ready_.front();
      ready_.pop_front();
      const auto at = connections_.find(id);
      if (at == connections_.end()) {
        continue;  // ended meanwhile
      }
      at->second.ready = false;
      if (readTurn(id, at->second.fd)) {
        markReady(id);  // not drained: its next turn comes after the others'
      }
    }
  }

  bool mayReadNow(ConnectionId id) { return handler_->mayRead() || handler_->soleReader() == id; }

  // While the budget is spent: a turn for the handler's sole reader, taken
  // off the ready list. True when more may wait.
  bool readSole() {
    const ConnectionId id = handler_->soleReader();
    const auto at = connections_.find(id);
    if (at == connections_.end()) {
      return false;
    }
    if (at->second.ready) {
      at->second.ready = false;
      ready_.erase(std::find(ready_.begin(), ready_.end(), id));
    }
    if (!readTurn(id, at->second.fd)) {
      return false;
    }
    markReady(id);
    return true;
  }

  // Reads up to kMessagesPerTurn messages; true when more may wait.
  bool readTurn(ConnectionId id, int fd) {
    for (int message = 0; message < kMessagesPerTurn; ++message) {
      const ssize_t got = recv(fd, buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_TRUNC);
      if (got < 0) {
        if (errno == EINTR) {
          continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          // Watched only once it has to be waited for: a client that wrote
          // and closed before its first read costs no epoll call.
          Connection& connection = connections_[id];
          if (!connection.watched) {
            connection.watched = true;
            if (!watch(fd, id)) {
              handler_->acceptFailed(systemError("epoll_ctl", errno));
              lose(id, true);
            }
          }
          return false;
        }
        lose(id, errno != ECONNRESET);
        return false;
      }
      if (got == 0) {
        lose(id, false);
        return false;
      }
      if (static_cast<std::size_t>(got) > maxMessageBytes_) {
        handler_->oversized(id);
      } else {
        handler_->received(id, buffer_.data(), static_cast<std::size_t>(got));
      }
      if (connections_.find(id) == connections_.end() || !mayReadNow(id)) {
        return connections_.find(id) != connections_.end();
      }
    }
    return true;
  }

  void lose(ConnectionId id, bool failed) {
    end(id);
    handler_->disconnected(id, failed);
  }

  PipeServer::Impl& server_;
  const std::size_t maxMessageBytes_;
  std::vector<char> buffer_;  // one message at a time, for every connection
  const int epoll_;
  ConnectionHandler* handler_ = nullptr;
  std::unordered_map<ConnectionId, Connection> connections_;
  std::deque<ConnectionId> ready_;
  ConnectionId nextId_ = kFirstConnection;
  std::chrono::steady_clock::time_point acceptPausedUntil_{};
};

}  // namespace

std::unique_ptr<ConnectionLoop> ConnectionLoop::create(PipeServer& server,
                                                       std::size_t maxMessageBytes,
                                                       std::string& error) {
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) {
    error = systemError("epoll_create1", errno);
    return nullptr;
  }
  auto loop = std::make_unique<EpollLoop>(server.impl(), maxMessageBytes, epoll);
  if (!loop->watch(server.impl().listener, kListenerKey) ||
      !loop->watch(server.impl().stop.read, kStopKey)) {
    error = systemError("epoll_ctl", errno);
    return nullptr;
  }
  return loop;
}

}  // namespace nox::pipeserver
