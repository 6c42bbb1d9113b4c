// syslog_forwarder.cpp - the queue and the thread that empties it.
#include "syslog_forwarder.h"

#include <algorithm>
#include <new>

namespace nox::logserver {

namespace {

using Clock = std::chrono::steady_clock;
using collector::SendResult;
using collector::Transport;

constexpr std::chrono::seconds kQuietSpell{5};

// The URL forms: each prefix with its transport, in no particular order.
struct Scheme {
  const char* prefix;
  Transport transport;
};
static const Scheme kSchemes[] = {
    {"udp://", Transport::udp},
    {"tcp://", Transport::tcp},
    {"unix:", Transport::unixDatagram},
};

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
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos || rest.find(':') != colon) {
      error = "expected HOST:PORT";
      return false;
    }
    target.host = rest.substr(0, colon);
  }
  target.port = rest.substr(colon + 1);
  if (target.host.empty()) {
    error = "no host";
    return false;
  }
  if (target.port.empty() || target.port.size() > 5 ||
      target.port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(target.port) == 0 || std::stoul(target.port) > 65535) {
    error = "the port must be a number from 1 to 65535";
    return false;
  }
  return true;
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
      if (rest.empty()) {
        error = url + ": no socket path";
        return false;
      }
      if (!collector::transportAvailable(Transport::unixDatagram)) {
        error = url + ": unix sockets are not available on this system";
        return false;
      }
      target.host = rest;
      return true;
    }
    if (!parseHostPort(rest, target, error)) {
      error = url + ": " + error;
      return false;
    }
    return true;
  }
  error = url + ": expected udp://HOST:PORT, tcp://HOST:PORT or unix:PATH";
  return false;
}

SyslogForwarder::SyslogForwarder(SyslogTarget target, ForwarderLimits limits,
                                 NoticeMaker makeNotice, Reporter report, OutputCounters* counters)
    : target_(std::move(target)),
      limits_(limits),
      makeNotice_(std::move(makeNotice)),
      report_(std::move(report)),
      counters_(counters) {
  thread_ = std::thread(&SyslogForwarder::run, this);
}

SyslogForwarder::~SyslogForwarder() { stop(Clock::now()); }

bool SyslogForwarder::enqueue(std::string message) {
  std::lock_guard<std::mutex> hold(lock_);
  if (stopping_ || queue_.size() >= limits_.maxMessages ||
      queuedBytes_ + message.size() > limits_.maxBytes) {
    ++droppedTotal_;
    if (counters_) {
      counters_->drop(DropCause::queueFull);
    }
    ++unannounced_;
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
  queue_.push_back(Entry{std::move(message), 0});
  if (counters_) {
    counters_->queued = queue_.size();
  }
  wake_.notify_one();
  return true;
}

void SyslogForwarder::pushNoticeLocked() {
  Entry notice{makeNotice_(unannounced_), unannounced_};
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

bool SyslogForwarder::sendFirst(Entry& entry, std::string& error) {
  if (socket_ && socket_->peerClosed()) {
    socket_.reset();
  }
  if (!socket_) {
    socket_ = collector::CollectorSocket::connect(target_.transport, target_.host, target_.port,
                                                  limits_.connectTimeoutMs, error);
    if (!socket_) {
      return false;
    }
  }
  const SendResult result = socket_->send(framed(entry.bytes), limits_.sendTimeoutMs, error);
  if (result == SendResult::failed) {
    socket_.reset();
    return false;
  }
  if (result == SendResult::tooLarge) {
    report_(target_.url + ": a message of " + std::to_string(entry.bytes.size()) +
            " bytes was too large to send (" + error + "); dropped");
    std::lock_guard<std::mutex> hold(lock_);
    ++droppedTotal_;
    ++unannounced_;
    if (counters_) {
      counters_->drop(DropCause::oversized);
    }
  }
  return true;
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
    wake_.wait(hold,
               [&] { return stopping_ || dropReportDue_ || !queue_.empty() || unannounced_ > 0; });
    if (dropReportDue_) {
      dropReportDue_ = false;
      hold.unlock();
      report_(target_.url + ": the queue is full (" + std::to_string(limits_.maxMessages) +
              " messages); dropping messages until the collector takes them again");
      hold.lock();
    }
    if (stopping_ && ((queue_.empty() && unannounced_ == 0) || Clock::now() >= stopDeadline_)) {
      break;
    }
    if (queue_.empty()) {
      if (unannounced_ == 0) {
        continue;
      }
      pushNoticeLocked();
    }
    // Only this thread takes entries out, and a deque's elements stay where
    // they are while others are added at its end.
    Entry& entry = queue_.front();
    hold.unlock();
    std::string error;
    const bool taken = sendFirst(entry, error);
    hold.lock();
    if (!taken) {
      lastFailure_ = Clock::now();
      if (!unreachable_) {
        unreachable_ = true;
        const std::size_t queued = queue_.size();
        hold.unlock();
        report_(target_.url + ": " + error + "; queueing up to " +
                std::to_string(limits_.maxMessages) + " messages (" + std::to_string(queued) +
                " now)");
        hold.lock();
      }
      if (stopping_ && Clock::now() >= stopDeadline_) {
        break;
      }
      backOff(hold);
      continue;
    }
    const std::uint64_t announced = entry.announces;
    queuedBytes_ -= entry.bytes.size();
    queue_.pop_front();
    if (counters_) {
      counters_->queued = queue_.size();
      counters_->taken += announced == 0 ? 1 : 0;  // a drop notice is none of the records
    }
    retryMs_ = 0;
    // A datagram that went out tells little: the system reports a missing
    // UDP collector only on a later send. So UDP counts as back only after
    // a spell without errors.
    const bool back = unreachable_ && (target_.transport != Transport::udp ||
                                       Clock::now() - lastFailure_ >= kQuietSpell);
    if (back || announced > 0) {
      unreachable_ = unreachable_ && !back;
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
  const std::size_t left = queue_.size();
  const std::uint64_t unsent = unannounced_;
  hold.unlock();
  if (left > 0 || unsent > 0) {
    report_(target_.url + ": stopped with " + std::to_string(left) + " messages unsent and " +
            std::to_string(unsent) + " dropped unannounced");
  }
  socket_.reset();
}

}  // namespace nox::logserver
