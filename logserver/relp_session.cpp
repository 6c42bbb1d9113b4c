// relp_session.cpp - the client's side of a RELP session.
#include "relp_session.h"

#include <algorithm>

#include "log_record.h"
#include "nox_version.h"

namespace nox::logserver {

namespace {

using Clock = std::chrono::steady_clock;
using collector::ReceiveResult;
using collector::SendResult;

// The most bytes one receive takes: with the reader's one bounded frame,
// what a session can hold.
constexpr std::size_t kReceiveBytes = 4096;
// The receives of one collect: a peer that keeps sending cannot keep the
// forwarder from its queue.
constexpr int kReceivesPerCollect = 16;
// The most of a refusal's text that a report shows.
constexpr std::size_t kShownRefusal = 200;

// Gives 0 once the deadline has passed, and caps the wait at 1 << 30 ms before it is narrowed to
// unsigned.
unsigned remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<unsigned>(std::min<long long>(left.count(), 1 << 30)) : 0;
}

// Whether the value of the offer "commands" ("syslog,eventlog", say) lists
// `command`.
bool listsCommand(const std::string& commands, const std::string& command) {
  std::size_t at = 0;
  while (at <= commands.size()) {
    std::size_t end = commands.find(',', at);
    end = end == std::string::npos ? commands.size() : end;
    // Compares whole items, so "syslog" does not match "syslog2". Spaces around a comma count as
    // part of the item.
    if (commands.compare(at, end - at, command) == 0) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace

std::string RelpSession::offers() {
  return std::string("relp_version=0\nrelp_software=nox-logserver,") + NOX_VERSION_STRING +
         "\ncommands=syslog";
}

std::unique_ptr<RelpSession> RelpSession::open(std::unique_ptr<collector::CollectorLink> link,
                                               unsigned timeoutMs, std::string& error) {
  // One deadline bounds the wait for the answer however many pieces it comes in. It starts before
  // the send, so time spent sending shortens that wait.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_ptr<RelpSession> session(new RelpSession(std::move(link)));
  const std::uint32_t txnr = session->nextTxnr_;
  session->nextTxnr_ = nextRelpTxnr(txnr);
  if (session->link_->send(relpFrame(txnr, "open", offers()), timeoutMs, error) !=
      SendResult::sent) {
    return nullptr;
  }
  for (;;) {
    RelpAnswer answer;
    switch (session->reader_.next(answer, error)) {
      case RelpReader::Result::bad:
        error = "open: " + error;
        return nullptr;
      case RelpReader::Result::more: {
        // The reader is asked first and the link only when it needs more bytes. A receive that
        // brings nothing is no failure here: the loop goes on until the deadline.
        const unsigned left = remainingMs(deadline);
        if (left == 0) {
          error = "open: no answer in " + std::to_string(timeoutMs) + " ms";
          return nullptr;
        }
        const ReceiveResult got = session->receive(left, error);
        if (got == ReceiveResult::ended || got == ReceiveResult::failed) {
          error = "open: " + error;
          return nullptr;
        }
        continue;
      }
      case RelpReader::Result::frame:
        break;
    }
    // Nothing but "open" has been sent yet, so an answer with another number cannot belong to this
    // session's commands.
    if (answer.command != RelpCommand::rsp || answer.txnr != txnr) {
      error = answer.command == RelpCommand::rsp
                  ? "open: the answer has TXNR " + std::to_string(answer.txnr) + ", not " +
                        std::to_string(txnr)
                  : std::string("open: the collector ended the session (serverclose)");
      return nullptr;
    }
    RelpResponse response;
    if (!parseRelpResponse(answer.data, response, error)) {
      error = "open: " + error;
      return nullptr;
    }
    if (response.code != 200) {
      error = "open: the collector refused the session: " + std::to_string(response.code) + " " +
              printable(response.text.substr(0, kShownRefusal));
      return nullptr;
    }
    std::string commands;
    // A collector that does not offer "commands" at all is accepted; only a list without syslog is
    // a refusal.
    if (relpOffer(response.offers, "commands", commands) && !listsCommand(commands, "syslog")) {
      error = "open: the collector does not take the syslog command (it offers commands=" +
              printable(commands.substr(0, kShownRefusal)) + ")";
      return nullptr;
    }
    return session;
  }
}

SendResult RelpSession::send(const std::string& message, unsigned timeoutMs, std::string& error) {
  const std::uint32_t txnr = nextTxnr_;
  const SendResult result = link_->send(relpFrame(txnr, "syslog", message), timeoutMs, error);
  // The number is used up, and an answer expected, only when the frame was sent. After any other
  // result the next call uses the same TXNR. Appending here keeps waiting_ in sending order, which
  // drain() and collect() rely on.
  if (result == SendResult::sent) {
    nextTxnr_ = nextRelpTxnr(txnr);
    waiting_.push_back(Waiting{txnr, Clock::now(), false, {}});
  }
  return result;
}

ReceiveResult RelpSession::receive(unsigned waitMs, std::string& error) {
  std::string bytes;
  const ReceiveResult result = link_->receive(bytes, kReceiveBytes, waitMs, error);
  if (result == ReceiveResult::got) {
    reader_.feed(bytes.data(), bytes.size());
  }
  return result;
}

bool RelpSession::take(const RelpAnswer& answer, std::string& error) {
  if (answer.command == RelpCommand::serverClose) {
    error = "the collector ended the session (serverclose)";
    return false;
  }
  // Answers may come in any order. Entries already answered are passed over, so a second answer to
  // the same TXNR ends the session like an unknown one.
  const auto found = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) {
    return w.txnr == answer.txnr && !w.answered;
  });
  if (found == waiting_.end()) {
    error = "the collector answered TXNR " + std::to_string(answer.txnr) +
            ", which waits for no answer";
    return false;
  }
  RelpResponse response;
  if (!parseRelpResponse(answer.data, response, error)) {
    return false;
  }
  found->answered = true;
  // A code other than 200 refuses this message alone: the session goes on, and the refusal travels
  // in the verdict.
  found->verdict.accepted = response.code == 200;
  if (!found->verdict.accepted) {
    found->verdict.refusal =
        std::to_string(response.code) + " " + printable(response.text.substr(0, kShownRefusal));
  }
  return true;
}

bool RelpSession::drain(std::vector<RelpVerdict>& verdicts, std::string& error) {
  bool alive = true;
  for (;;) {
    RelpAnswer answer;
    const RelpReader::Result result = reader_.next(answer, error);
    if (result == RelpReader::Result::more) {
      break;
    }
    if (result == RelpReader::Result::bad || !take(answer, error)) {
      alive = false;
      break;
    }
  }
  // Verdicts leave in sending order: if 5 is answered before 4, its verdict stays here until 4 has
  // one. This also runs after a bad frame, so the answers taken before it still reach the caller.
  while (!waiting_.empty() && waiting_.front().answered) {
    verdicts.push_back(std::move(waiting_.front().verdict));
    waiting_.pop_front();
  }
  return alive;
}

bool RelpSession::collect(unsigned waitMs, unsigned answerMs, std::vector<RelpVerdict>& verdicts,
                          std::string& error) {
  unsigned wait = waitMs;
  for (int round = 0;; ++round) {
    if (!drain(verdicts, error)) {
      return false;
    }
    // Tested after drain(), so an answer already received counts even if it is late. The front is
    // the oldest message without an answer, so if it is within its time, the later ones are too.
    if (!waiting_.empty() &&
        Clock::now() - waiting_.front().sentAt > std::chrono::milliseconds(answerMs)) {
      error = "no answer to a message (TXNR " + std::to_string(waiting_.front().txnr) + ") in " +
              std::to_string(answerMs) + " ms";
      return false;
    }
    // Rounds 0 to 15 receive; round 16 only drains what the last receive brought, then returns
    // with the session alive.
    if (round == kReceivesPerCollect) {
      return true;
    }
    switch (receive(wait, error)) {
      case ReceiveResult::got:
        wait = 0;  // then only what is there already
        continue;
      case ReceiveResult::nothing:
        return true;
      case ReceiveResult::ended:
      case ReceiveResult::failed:
        drain(verdicts, error);
        return false;
    }
  }
}

void RelpSession::close(unsigned timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // This number is not put into waiting_, so take() would reject its answer; close() reads the
  // answers itself, and no collect() may follow.
  const std::uint32_t txnr = nextTxnr_;
  nextTxnr_ = nextRelpTxnr(txnr);
  std::string error;
  if (link_->send(relpFrame(txnr, "close", std::string()), timeoutMs, error) != SendResult::sent) {
    return;
  }
  for (;;) {
    RelpAnswer answer;
    switch (reader_.next(answer, error)) {
      case RelpReader::Result::bad:
        return;
      case RelpReader::Result::frame:
        // Either the answer to "close" or the server's own serverclose ends the wait. Answers to
        // earlier messages are skipped without a verdict, so whoever needs them must collect()
        // first.
        if (answer.command == RelpCommand::serverClose || answer.txnr == txnr) {
          return;
        }
        continue;  // an answer to an earlier message
      case RelpReader::Result::more:
        break;
    }
    const unsigned left = remainingMs(deadline);
    // Unlike in open(), a receive that brings nothing ends the wait as well.
    if (left == 0 || receive(left, error) != ReceiveResult::got) {
      return;
    }
  }
}

}  // namespace nox::logserver
