// syslog_forwarder.cpp - the queue and the thread that empties it.
#include "syslog_forwarder.h"

#include <algorithm>
#include <new>

#include "log_record.h"
#include "webfetch/host_syntax.h"

namespace nox::logserver {

namespace {

using Clock = std::chrono::steady_clock;
using collector::SendResult;
using collector::Transport;

constexpr std::chrono::seconds kQuietSpell{5};
// The most bytes of a URL that an error message shows.
constexpr std::size_t kShownUrlBytes = 160;
// RELP: the longest wait for an answer while nothing else can be done, so
// that new messages go out without waiting for it.
constexpr unsigned kAnswerSliceMs = 20;
// RELP: how long a close at the stop waits for its answer.
constexpr unsigned kCloseMs = 500;

// The URL forms: each prefix with its transport, in no particular order.
struct Scheme {
  const char* prefix;
  Transport transport;
};
static const Scheme kSchemes[] = {
    {"udp://", Transport::udp},
    {"tcp://", Transport::tcp},
    {"relp://", Transport::relp},
    {"unix:", Transport::unixDatagram},
};

// "HOST:PORT" or "[ADDRESS]:PORT". The host follows the syntax of a URL's
// host that webfetch connects to: a DNS-style name, an IPv4 address, or an
// IPv6 address in brackets.
bool parseHostPort(const std::string& rest, SyslogTarget& target, std::string& error) {
  std::size_t colon;
  if (!rest.empty() && rest[0] == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      error = "expected [ADDRESS]:PORT";
      return false;
    }
    target.host = rest.substr(1, close - 1);
    colon = close + 1;
    if (!webfetch::isIpv6Address(target.host)) {
      error = "not an IPv6 address in the brackets";
      return false;
    }
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos || rest.find(':') != colon) {
      error = "expected HOST:PORT";
      return false;
    }
    target.host = rest.substr(0, colon);
    if (target.host.empty()) {
      error = "no host";
      return false;
    }
    if (!webfetch::isUrlHost(target.host)) {
      error = "the host is not a DNS name, an IPv4 address or a bracketed IPv6 address";
      return false;
    }
  }
  target.port = rest.substr(colon + 1);
  if (target.port.empty() || target.port.size() > 5 ||
      target.port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(target.port) == 0 || std::stoul(target.port) > 65535) {
    error = "the port must be a number from 1 to 65535";
    return false;
  }
  return true;
}

// The URL as an error message shows it: escaped, so that it stays one
// line, and cut.
std::string shownUrl(const std::string& url) {
  if (url.size() <= kShownUrlBytes) {
    return printable(url);
  }
  return printable(url.substr(0, kShownUrlBytes)) + "... (" + std::to_string(url.size()) +
         " bytes)";
}

}  // namespace

bool parseSyslogUrl(const std::string& url, SyslogTarget& target, std::string& error) {
  for (const Scheme& scheme : kSchemes) {
    const std::string prefix = scheme.prefix;
    if (url.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    target = SyslogTarget{};
    target.url = url;
    target.transport = scheme.transport;
    const std::string rest = url.substr(prefix.size());
    if (scheme.transport == Transport::unixDatagram) {
      if (!collector::transportAvailable(Transport::unixDatagram)) {
        error = shownUrl(url) + ": unix sockets are not available on this system";
        return false;
      }
      if (rest.empty()) {
        error = shownUrl(url) + ": no socket path";
        return false;
      }
      if (rest.size() > collector::maxSocketPath()) {
        error = shownUrl(url) + ": the socket path is " + std::to_string(rest.size()) +
                " bytes long; a socket address holds at most " +
                std::to_string(collector::maxSocketPath());
        return false;
      }
      target.host = rest;
      return true;
    }
    if (!parseHostPort(rest, target, error)) {
      error = shownUrl(url) + ": " + error;
      return false;
    }
    return true;
  }
  error =
      shownUrl(url) + ": expected udp://HOST:PORT, tcp://HOST:PORT, relp://HOST:PORT or unix:PATH";
  return false;
}

SyslogForwarder::SyslogForwarder(SyslogTarget target, ForwarderLimits limits,
                                 NoticeMaker makeNotice, Reporter report, OutputCounters* counters,
                                 Connector connect)
    : target_(std::move(target)),
      limits_(limits),
      makeNotice_(std::move(makeNotice)),
      report_(std::move(report)),
      counters_(counters),
      connect_(connect ? std::move(connect) : Connector([this](std::string& error) {
        return collector::connect(target_.transport, target_.host, target_.port,
                                  limits_.connectTimeoutMs, error);
      })) {
  thread_ = std::thread(&SyslogForwarder::run, this);
}

SyslogForwarder::~SyslogForwarder() { stop(Clock::now()); }

bool SyslogForwarder::enqueue(std::string message) {
  std::lock_guard<std::mutex> hold(lock_);
  // The bound is on the messages that wait; those in flight have a bound
  // of their own (serve).
  if (stopping_ || queue_.size() - inFlight_ >= limits_.maxMessages ||
      queuedBytes_ - inFlightBytes_ + message.size() > limits_.maxBytes) {
    ++droppedTotal_;
    ++unannounced_;
    if (counters_) {
      counters_->drop(DropCause::queueFull);
    }
    if (!dropping_) {
      dropping_ = true;
      dropReportDue_ = true;
      wake_.notify_one();
    }
    return false;
  }
  dropping_ = false;
  if (unannounced_ > 0) {
    pushNoticeLocked();
  }
  queuedBytes_ += message.size();
  queue_.push_back(Entry{std::move(message), 0, {}});
  if (counters_) {
    counters_->queued = queue_.size();
  }
  wake_.notify_one();
  return true;
}

void SyslogForwarder::pushNoticeLocked() {
  Entry notice{makeNotice_(unannounced_), unannounced_, {}};
  unannounced_ = 0;
  queuedBytes_ += notice.bytes.size();
  queue_.push_back(std::move(notice));
}

void SyslogForwarder::stop(Clock::time_point deadline) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!thread_.joinable()) {
      return;
    }
    stopping_ = true;
    stopDeadline_ = deadline;
  }
  wake_.notify_all();
  thread_.join();
}

std::uint64_t SyslogForwarder::dropped() const {
  std::lock_guard<std::mutex> hold(lock_);
  return droppedTotal_;
}

std::string SyslogForwarder::framed(const std::string& message) const {
  if (target_.transport != Transport::tcp) {
    return message;
  }
  return std::to_string(message.size()) + " " + message;
}

SendResult SyslogForwarder::sendEntry(Entry& entry, std::string& error) {
  if (target_.transport == Transport::relp) {
    if (!session_) {
      std::unique_ptr<collector::CollectorLink> link = connect_(error);
      session_ =
          link ? RelpSession::open(std::move(link), limits_.connectTimeoutMs, error) : nullptr;
      if (!session_) {
        return SendResult::failed;
      }
    }
    const SendResult result = session_->send(entry.bytes, limits_.sendTimeoutMs, error);
    if (result == SendResult::failed) {
      session_.reset();
    }
    return result;
  }
  if (!link_) {
    link_ = connect_(error);
    if (!link_) {
      return SendResult::failed;
    }
  }
  const SendResult result = link_->send(framed(entry.bytes), limits_.sendTimeoutMs, error);
  if (result == SendResult::failed) {
    link_.reset();
  }
  return result;
}

void SyslogForwarder::confirm(std::unique_lock<std::mutex>& hold, std::size_t count) {
  std::uint64_t announced = 0;
  for (std::size_t n = 0; n < count; ++n) {
    if (counters_) {
      counters_->taken += queue_.front().announces == 0 ? 1 : 0;  // a drop notice is no record
    }
    announced += queue_.front().announces;
    queuedBytes_ -= queue_.front().bytes.size();
    if (inFlight_ > 0) {
      --inFlight_;
      inFlightBytes_ -= queue_.front().bytes.size();
    }
    queue_.pop_front();
  }
  if (counters_) {
    counters_->queued = queue_.size();
  }
  if (count == 0) {
    return;
  }
  retryMs_ = 0;
  // A datagram that went out tells little: the system reports a missing
  // UDP collector only on a later send. So UDP counts as back only after
  // a spell without errors.
  const bool back = unreachable_ && (target_.transport != Transport::udp ||
                                     Clock::now() - lastFailure_ >= kQuietSpell);
  unreachable_ = unreachable_ && !back;
  if (back || announced > 0) {
    hold.unlock();
    if (back) {
      report_(target_.url + ": the collector takes messages again");
    }
    if (announced > 0) {
      report_(target_.url + ": " + std::to_string(announced) +
              " messages were dropped; the notice of it went out");
    }
    hold.lock();
  }
}

void SyslogForwarder::refuse(std::unique_lock<std::mutex>& hold, const std::string& refusal) {
  const Entry& entry = queue_.front();
  if (entry.announces == 0) {
    // Counted and announced in the next notice, as a drop of the full queue.
    ++droppedTotal_;
    ++unannounced_;
    if (counters_) {
      counters_->drop(DropCause::refused);
    }
  } else {
    // A refused notice: its drops wait for the next one, which goes out
    // before the next message (not at once, or a collector that refuses
    // everything would be sent notices without end).
    unannounced_ += entry.announces;
  }
  queuedBytes_ -= entry.bytes.size();
  --inFlight_;
  inFlightBytes_ -= entry.bytes.size();
  queue_.pop_front();
  if (counters_) {
    counters_->queued = queue_.size();
  }
  // One report for a run of refusals.
  if (refusing_) {
    return;
  }
  refusing_ = true;
  hold.unlock();
  report_(target_.url + ": the collector refused a message (" + refusal +
          "); refused messages are dropped and counted until it takes one again");
  hold.lock();
}

bool SyslogForwarder::inspectSession(std::unique_lock<std::mutex>& hold, std::string& error) {
  if (!session_) {
    return true;
  }
  // Waits for answers only while nothing else can be done.
  const unsigned waitMs = inFlight_ > 0 && !canSend() ? kAnswerSliceMs : 0;
  std::vector<RelpVerdict> verdicts;
  hold.unlock();
  const bool alive = session_->collect(waitMs, limits_.answerMs, verdicts, error);
  hold.lock();
  for (const RelpVerdict& verdict : verdicts) {
    if (verdict.accepted) {
      refusing_ = false;
      confirm(hold, 1);
    } else {
      refuse(hold, verdict.refusal);
    }
  }
  if (alive) {
    return true;
  }
  session_.reset();
  if (inFlight_ == 0) {
    return true;  // an idle session ended: the next message opens another
  }
  error += "; " + std::to_string(inFlight_) +
           " messages sent in the session and not answered go again on the next one";
  inFlight_ = 0;
  inFlightBytes_ = 0;
  return false;
}

bool SyslogForwarder::inspectLink(std::unique_lock<std::mutex>& hold, std::string& error) {
  if (target_.transport == Transport::relp) {
    return inspectSession(hold, error);
  }
  if (!link_) {
    return true;
  }
  hold.unlock();
  const collector::LinkState state = link_->check(error);
  hold.lock();
  if (state == collector::LinkState::alive) {
    // Each message after which the connection has stood for confirmMs.
    const Clock::time_point settled = Clock::now() - std::chrono::milliseconds(limits_.confirmMs);
    std::size_t standing = 0;
    while (standing < inFlight_ && queue_[standing].sentAt <= settled) {
      ++standing;
    }
    confirm(hold, standing);
    return true;
  }
  link_.reset();
  if (state == collector::LinkState::closed || inFlight_ == 0) {
    // An orderly close comes after the collector read all there was; an
    // idle link that broke lost nothing. Either way the next send
    // connects again.
    confirm(hold, inFlight_);
    return true;
  }
  error += "; " + std::to_string(inFlight_) +
           " messages sent into the connection go again on the next one";
  inFlight_ = 0;
  inFlightBytes_ = 0;
  return false;
}

bool SyslogForwarder::canSend() const {
  return !windowFull() && (queue_.size() > inFlight_ || (unannounced_ > 0 && !refusing_));
}

bool SyslogForwarder::windowFull() const {
  return inFlightBytes_ >= limits_.maxBytes ||
         (target_.transport == Transport::relp && inFlight_ >= limits_.relpWindow);
}

void SyslogForwarder::noteOutage(std::unique_lock<std::mutex>& hold, const std::string& cause) {
  lastFailure_ = Clock::now();
  if (unreachable_) {
    return;
  }
  unreachable_ = true;
  const std::size_t queued = queue_.size();
  hold.unlock();
  report_(target_.url + ": " + cause + "; queueing up to " + std::to_string(limits_.maxMessages) +
          " messages (" + std::to_string(queued) + " now)");
  hold.lock();
}

void SyslogForwarder::backOff(std::unique_lock<std::mutex>& hold) {
  retryMs_ = retryMs_ == 0 ? limits_.firstRetryMs : std::min(retryMs_ * 2, limits_.maxRetryMs);
  Clock::time_point until = Clock::now() + std::chrono::milliseconds(retryMs_);
  const bool wasStopping = stopping_;
  if (stopping_) {
    until = std::min(until, stopDeadline_);
  }
  wake_.wait_until(hold, until, [&] { return stopping_ != wasStopping; });
}

void SyslogForwarder::run() {
  // Out of memory, the thread pauses and starts again, with the queue as it
  // was: nothing ends the server for it.
  for (;;) {
    try {
      serve();
      return;
    } catch (const std::bad_alloc&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(limits_.firstRetryMs));
    }
  }
}

void SyslogForwarder::serve() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // Wakes for work, for the end, and, while messages are in flight, when
    // the oldest of them is due to be confirmed.
    Clock::time_point wakeAt = Clock::time_point::max();
    if (inFlight_ > 0 && target_.transport == Transport::relp) {
      wakeAt = Clock::now();  // the session's answers are waited for below
    } else if (inFlight_ > 0) {
      wakeAt = queue_.front().sentAt + std::chrono::milliseconds(limits_.confirmMs);
      if (stopping_) {
        wakeAt = std::min(wakeAt, stopDeadline_);
      }
    }
    wake_.wait_until(hold, wakeAt,
                     [&] { return (stopping_ && inFlight_ == 0) || dropReportDue_ || canSend(); });
    if (dropReportDue_) {
      dropReportDue_ = false;
      hold.unlock();
      report_(target_.url + ": the queue is full (" + std::to_string(limits_.maxMessages) +
              " messages); dropping messages until the collector takes them again");
      hold.lock();
    }
    std::string error;
    if (!inspectLink(hold, error)) {
      noteOutage(hold, error);
      backOff(hold);
      continue;
    }
    if (stopping_ && ((queue_.empty() && unannounced_ == 0) || Clock::now() >= stopDeadline_)) {
      break;
    }
    if (windowFull()) {
      continue;  // until the link confirms some
    }
    if (queue_.size() == inFlight_) {
      if (unannounced_ == 0 || refusing_) {
        continue;
      }
      pushNoticeLocked();
    }
    Entry& entry = queue_[inFlight_];
    hold.unlock();
    const SendResult result = sendEntry(entry, error);
    hold.lock();
    if (result == SendResult::failed) {
      if (inFlight_ > 0) {
        error += "; " + std::to_string(inFlight_) +
                 " messages sent into the connection go again on the next one";
        inFlight_ = 0;
        inFlightBytes_ = 0;
      }
      noteOutage(hold, error);
      if (stopping_ && Clock::now() >= stopDeadline_) {
        break;
      }
      backOff(hold);
      continue;
    }
    if (result == SendResult::tooLarge) {
      // Only datagrams are too large, and nothing of them is ever in flight.
      const std::size_t size = entry.bytes.size();
      hold.unlock();
      report_(target_.url + ": a message of " + std::to_string(size) +
              " bytes was too large to send (" + error + "); dropped");
      hold.lock();
      ++droppedTotal_;
      ++unannounced_;
      queuedBytes_ -= entry.bytes.size();
      queue_.pop_front();
      if (counters_) {
        counters_->drop(DropCause::oversized);
        counters_->queued = queue_.size();
      }
      continue;
    }
    if (collector::isStream(target_.transport)) {
      entry.sentAt = Clock::now();
      ++inFlight_;
      inFlightBytes_ += entry.bytes.size();
    } else {
      confirm(hold, 1);
    }
  }
  hold.unlock();
  reportUnsent();
  link_.reset();
  if (session_) {
    session_->close(kCloseMs);
    session_.reset();
  }
}

void SyslogForwarder::reportUnsent() {
  std::lock_guard<std::mutex> hold(lock_);
  std::size_t records = 0;
  std::uint64_t unannounced = unannounced_;
  for (const Entry& entry : queue_) {
    records += entry.announces == 0 ? 1 : 0;
    unannounced += entry.announces;
  }
  if (records > 0 || unannounced > 0) {
    report_(target_.url + ": stopped with " + std::to_string(records) +
            " messages not delivered (" + std::to_string(inFlight_) +
            " of the queue sent but not confirmed) and " + std::to_string(unannounced) +
            " dropped unannounced");
  }
}

}  // namespace nox::logserver
