// relp_session.h - one RELP session of the log server's forwarder with a
// collector (rsyslog's imrelp, say), over a stream link: the "open"
// handshake, each message as a "syslog" command numbered in turn, the
// collector's answers matched to them, and the "close".
//
// A message is delivered only when its "rsp" with code 200 has come. Any
// other code is the collector's refusal of that one message. The session
// ends, and whatever it left unanswered must go again on the next one, when
// the collector says "serverclose", closes, resets, breaks the grammar
// (relp_frame.h), answers a TXNR that waits for no answer, or leaves the
// oldest message unanswered for longer than the time given: every wait is
// bounded, and so is what a lying peer can make the session hold.
#ifndef NOX_LOGSERVER_RELP_SESSION_H
#define NOX_LOGSERVER_RELP_SESSION_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "logserver/system/collector_socket.h"
#include "relp_frame.h"

namespace nox::logserver {

// The collector's answer to one message.
struct RelpVerdict {
  bool accepted = false;
  std::string refusal;  // when refused: the code and text, printable
};

class RelpSession {
 public:
  // Opens a session on `link`: sends "open" with this client's offers and
  // waits at most `timeoutMs` for an rsp 200 whose offers include the
  // "syslog" command. Null with `error` when the collector did not.
  static std::unique_ptr<RelpSession> open(std::unique_ptr<collector::CollectorLink> link,
                                           unsigned timeoutMs, std::string& error);

  // Sends `message` as the next "syslog" command, waiting at most
  // `timeoutMs` for room. Failed: the session is over.
  collector::SendResult send(const std::string& message, unsigned timeoutMs, std::string& error);

  // Reads the answers that come within `waitMs` (no wait when 0) and
  // appends to `verdicts` those of the oldest messages, in the order they
  // were sent, once every one before them has its answer. False with
  // `error` when the session is over (what `verdicts` got still holds);
  // also when the oldest message has waited more than `answerMs`.
  bool collect(unsigned waitMs, unsigned answerMs, std::vector<RelpVerdict>& verdicts,
               std::string& error);

  // Messages sent and not yet in a verdict.
  std::size_t unanswered() const { return waiting_.size(); }

  // Sends "close" and waits at most `timeoutMs` for its answer or the end.
  void close(unsigned timeoutMs);

  // This client's offers in "open".
  static std::string offers();

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    std::uint32_t txnr;
    Clock::time_point sentAt;
    bool answered = false;
    RelpVerdict verdict;
  };

  explicit RelpSession(std::unique_ptr<collector::CollectorLink> link) : link_(std::move(link)) {}
  // Receives once, waiting at most `waitMs`, and feeds the reader.
  collector::ReceiveResult receive(unsigned waitMs, std::string& error);
  // Files the frames that the reader holds, then moves the verdicts of the
  // oldest answered messages to `verdicts`. False with `error` when a
  // frame ends the session.
  bool drain(std::vector<RelpVerdict>& verdicts, std::string& error);
  // Files one frame of the server; false with `error` when it ends the
  // session.
  bool take(const RelpAnswer& answer, std::string& error);

  std::unique_ptr<collector::CollectorLink> link_;
  RelpReader reader_;
  std::uint32_t nextTxnr_ = 1;
  std::deque<Waiting> waiting_;  // in the order sent
};

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_RELP_SESSION_H
