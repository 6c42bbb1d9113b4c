// collector_socket.cpp - the connect and send loops towards a collector,
// written once over the system's shim.
#include "logserver/system/collector_socket.h"

#include <algorithm>
#include <chrono>

#include "logserver/system/socket_shim.h"

namespace nox::collector {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and gives 0 once the deadline has passed: 250.7 ms left gives
// 250. The cap of 1 << 30 ms (about 12 days) keeps the cast to int from overflowing.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 1 << 30)) : 0;
}

// Owns one socket of the shim.
class SocketLink final : public CollectorLink {
 public:
  SocketLink(shim::Socket socket, bool stream) : socket_(socket), stream_(stream) {}
  ~SocketLink() override { shim::close(socket_); }
  // A copy would close the same socket a second time.
  SocketLink(const SocketLink&) = delete;
  SocketLink& operator=(const SocketLink&) = delete;

  // One deadline covers the whole message, however many parts it goes out in. After a failure on a
  // stream, part of the message may already be out and the caller is not told how much, so another
  // message on this link could land inside a broken frame.
  SendResult send(const std::string& bytes, unsigned timeoutMs, std::string& error) override {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t at = 0;
    do {
      std::size_t sent = 0;
      int code = 0;
      switch (shim::sendSome(socket_, bytes.data() + at, bytes.size() - at, sent, code)) {
        case shim::Outcome::done:
          if (!stream_) {
            return SendResult::sent;  // a datagram goes whole or not at all
          }
          // A stream may take only a part: of 1000 bytes with 600 taken, the next round offers the
          // 400 from offset 600. The continue goes to the loop's condition, which ends the loop
          // after the last byte.
          at += sent;
          continue;
        case shim::Outcome::interrupted:
          continue;
        // Kept apart from failed because the message is at fault, not the link: sending it again
        // would end the same way.
        case shim::Outcome::tooLarge:
          error = shim::describe("send", code);
          return SendResult::tooLarge;
        case shim::Outcome::failed:
          error = shim::describe("send", code);
          return SendResult::failed;
        case shim::Outcome::wouldBlock:
          if (!shim::waitReady(socket_, false, remainingMs(deadline))) {
            error = "send: timed out after " + std::to_string(timeoutMs) + " ms";
            return SendResult::failed;
          }
          continue;
      }
    } while (at < bytes.size());
    return SendResult::sent;
  }

  // Appends one read's worth to `into`, at most 4096 bytes, so a caller that needs a whole answer
  // calls again. `most` must be above 0, because a finished read of 0 bytes counts as the
  // collector's close.
  ReceiveResult receive(std::string& into, std::size_t most, unsigned timeoutMs,
                        std::string& error) override {
    if (!stream_) {
      error = "a datagram collector answers nothing";
      return ReceiveResult::failed;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    bool waited = false;  // a spurious wake never loops past the deadline
    for (;;) {
      std::size_t got = 0;
      int code = 0;
      switch (shim::receiveSome(socket_, buffer, std::min(most, sizeof buffer), got, code)) {
        case shim::Outcome::done:
          if (got == 0) {
            error = "the collector closed the connection";
            return ReceiveResult::ended;
          }
          into.append(buffer, got);
          return ReceiveResult::got;
        case shim::Outcome::interrupted:
          continue;
        case shim::Outcome::wouldBlock: {
          const int left = remainingMs(deadline);
          // With a timeout of 0 the socket is still looked at once: the first pass polls without
          // waiting and reads again if it is ready. If that read would block too, `waited` ends
          // the loop. Running out of time is no error, so `error` stays as it was.
          if ((left == 0 && waited) || !shim::waitReady(socket_, true, left)) {
            return ReceiveResult::nothing;
          }
          waited = true;
          continue;
        }
        case shim::Outcome::tooLarge:
        case shim::Outcome::failed:
          // Leaves only the switch, for the shared error return below it.
          break;
      }
      error = shim::describe("the connection failed", code);
      return ReceiveResult::failed;
    }
  }

  // Peeks, so that waiting bytes stay unread. A datagram socket has no connection to look at and
  // counts as alive. On a relp link a waiting answer would count as failed here; answers are taken
  // with receive.
  LinkState check(std::string& error) override {
    if (!stream_) {
      return LinkState::alive;
    }
    int code = 0;
    switch (shim::peek(socket_, code)) {
      case shim::Peek::nothing:
        return LinkState::alive;
      case shim::Peek::end:
        error = "the collector closed the connection";
        // Closed is told apart from failed because an orderly close means that the collector had
        // read what was sent, while after a failure the messages in flight must go again.
        return LinkState::closed;
      case shim::Peek::data:
        error = "the collector sent bytes, which a syslog collector never does";
        return LinkState::failed;
      case shim::Peek::failed:
        break;
    }
    error = shim::describe("the connection failed", code);
    return LinkState::failed;
  }

 private:
  const shim::Socket socket_;
  const bool stream_;
};

// Connects `socket`; a stream may take until `deadline`.
bool connectSocket(shim::Socket socket, const shim::Endpoint& endpoint, Clock::time_point deadline,
                   std::string& error) {
  int code = 0;
  shim::Outcome outcome;
  do {
    outcome = shim::beginConnect(socket, endpoint, code);
  } while (outcome == shim::Outcome::interrupted);
  if (outcome == shim::Outcome::done) {
    return true;
  }
  if (outcome != shim::Outcome::wouldBlock) {
    error = shim::describe("connect", code);
    return false;
  }
  // The connect goes on in the background, and the socket turns writable when it is decided.
  const bool ready = shim::waitReady(socket, false, remainingMs(deadline));
  // Ready does not mean connected, as a refused connect wakes the wait too; only the pending error
  // tells. It is read before `ready` is looked at, so that a real cause is reported rather than a
  // timeout.
  code = shim::pendingError(socket);
  if (code != 0) {
    error = shim::describe("connect", code);
    return false;
  }
  if (!ready) {
    error = "connect: timed out";
    return false;
  }
  return true;
}

}  // namespace

// Tries the addresses in turn under one deadline, which also counts the time spent resolving: if
// 5000 ms are allowed and the first address is refused after 2000, the others share the remaining
// 3000.
std::unique_ptr<CollectorLink> connect(Transport transport, const std::string& host,
                                       const std::string& port, unsigned timeoutMs,
                                       std::string& error) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<shim::Endpoint> endpoints;
  if (!shim::resolve(transport, host, port, endpoints, error)) {
    return nullptr;
  }
  // Stands only when the list is empty; otherwise each failure overwrites it, and the caller sees
  // the cause of the last address tried.
  error = "no address for " + host;
  for (const shim::Endpoint& endpoint : endpoints) {
    int code = 0;
    const shim::Socket socket = shim::open(endpoint, code);
    if (socket == shim::kNoSocket) {
      error = shim::describe("socket", code);
      continue;
    }
    if (connectSocket(socket, endpoint, deadline, error)) {
      // Removes what an earlier address that failed has left there.
      error.clear();
      // From here the link owns the socket and closes it; a socket that did not connect is closed
      // below, before the next address.
      return std::make_unique<SocketLink>(socket, isStream(transport));
    }
    shim::close(socket);
  }
  return nullptr;
}

// RELP runs over TCP, so both need partial sends continued and can be read from.
bool isStream(Transport transport) {
  return transport == Transport::tcp || transport == Transport::relp;
}

bool transportAvailable(Transport transport) {
  // A system that reports a longest socket path of 0 has no unix transport here; the others always
  // count as available.
  return transport != Transport::unixDatagram || shim::maxSocketPath() > 0;
}

std::size_t maxSocketPath() { return shim::maxSocketPath(); }

std::string hostName() { return shim::hostName(); }

std::uint32_t processId() { return shim::processId(); }

}  // namespace nox::collector
