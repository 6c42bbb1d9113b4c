// syslog_forwarder.h - hands formatted syslog messages to one collector
// from a thread of its own, so that the pipe side never waits on it.
//
// Messages wait in a bounded queue in memory while the collector is slow or
// away (over TCP, up to as many bytes again in flight, below); the forwarder
// reconnects with a back-off that doubles from 100 ms up to 5 s. When the
// queue is full, new messages are dropped (the queue keeps the first ones of
// an outage, in order), counted, and reported on standard error; once the
// collector takes messages again it gets a message of the server's own
// saying how many were lost there, in the place of the gap.
//
// Transports: udp:// sends each message as one datagram; tcp:// frames it
// with octet counting (RFC 6587: "LENGTH SP MESSAGE"); unix: sends datagrams
// to a local socket such as /dev/log. A UDP datagram sent while the
// collector is away may be lost unseen: only the system's error on a later
// send tells.
//
// Over TCP a send only hands the bytes to this system, and a collector that
// resets the connection throws away what it had not read. So a message
// stays queued, in flight, until the connection is seen standing
// ForwarderLimits::confirmMs after it was sent, or the collector closes in
// order (it read everything before it closed; only POSIX tells that from a
// reset). A connection found reset or broken sends its messages in flight
// again on the next connection: the collector may see one twice, which RFC
// 6587 allows. What is still queued at the end is reported as not
// delivered. So the messages that arrive, the drops announced to the
// collector and those reported at the end add up to every message queued.
//
// relp:// speaks RELP (relp_session.h): a message counts as delivered only
// when the collector's "rsp 200" for it has come, up to relpWindow of them
// unanswered at a time. When the session ends first (the collector closed,
// reset, said "serverclose", lied, or left a message unanswered for
// answerMs), every message that it left unanswered goes again on the next
// session, so a collector may see one twice, as RELP allows. A message
// that the collector refuses with a code other than 200 is dropped,
// counted and announced like a drop of the full queue: the collector has
// read it and said no, and sending it again would get the same answer
// while every message behind it waited.
//
// Each outage is reported once, with its cause, when it starts, and once
// when the collector takes messages again.
#ifndef NOX_LOGSERVER_SYSLOG_FORWARDER_H
#define NOX_LOGSERVER_SYSLOG_FORWARDER_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "logserver/system/collector_socket.h"
#include "relp_session.h"
#include "server_counters.h"

namespace nox::logserver {

// A collector's address: "udp://HOST:PORT", "tcp://HOST:PORT",
// "relp://HOST:PORT" (HOST a name, an IPv4 address or a bracketed IPv6
// address) or "unix:PATH".
struct SyslogTarget {
  std::string url;  // as given
  collector::Transport transport = collector::Transport::udp;
  std::string host;  // or the socket's path
  std::string port;
};

bool parseSyslogUrl(const std::string& url, SyslogTarget& target, std::string& error);

struct ForwarderLimits {
  std::size_t maxMessages = 10000;
  std::size_t maxBytes = std::size_t{32} * 1024 * 1024;
  unsigned firstRetryMs = 100;
  unsigned maxRetryMs = 5000;
  unsigned connectTimeoutMs = 5000;
  unsigned sendTimeoutMs = 5000;
  unsigned confirmMs = 1000;     // TCP: how long a connection must stand after a send
  std::size_t relpWindow = 128;  // RELP: messages sent and not yet answered
  unsigned answerMs = 10000;     // RELP: how long the oldest may wait for its answer
};

class SyslogForwarder {
 public:
  using Reporter = std::function<void(const std::string&)>;
  // Makes the message that tells of `dropped` lost messages.
  using NoticeMaker = std::function<std::string(std::uint64_t dropped)>;
  // Opens a connection to the collector; null with `error` when it fails.
  using Connector = std::function<std::unique_ptr<collector::CollectorLink>(std::string& error)>;

  // `counters` (may be null; it outlives the forwarder) counts the messages
  // sent, dropped and queued. Connects through collector::connect unless
  // `connect` is given.
  SyslogForwarder(SyslogTarget target, ForwarderLimits limits, NoticeMaker makeNotice,
                  Reporter report, OutputCounters* counters = nullptr, Connector connect = nullptr);
  // Stops (see stop) if that has not been done.
  ~SyslogForwarder();
  SyslogForwarder(const SyslogForwarder&) = delete;
  SyslogForwarder& operator=(const SyslogForwarder&) = delete;

  // Queues one message; never waits on the collector. False when the queue
  // was full and the message was dropped.
  bool enqueue(std::string message);

  // Keeps sending what is queued until `deadline`, then ends the
  // forwarder's thread; what is still queued then is reported as lost. A
  // send in progress may hold it up to ForwarderLimits::sendTimeoutMs more.
  void stop(std::chrono::steady_clock::time_point deadline);

  // Messages dropped so far (queue full, or too large to send).
  std::uint64_t dropped() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::string bytes;
    std::uint64_t announces = 0;  // a drop notice: the drops it tells of
    Clock::time_point sentAt;     // in flight: when it went into the link
  };

  void run();
  void serve();
  void pushNoticeLocked();
  // Sends `entry`, connecting first when there is no link; false with
  // `error` when the collector did not take it.
  collector::SendResult sendEntry(Entry& entry, std::string& error);
  // Looks at the link: confirms the messages in flight that it shows
  // delivered, and ends a link that has closed or failed (its unconfirmed
  // messages go again). False with `error` when messages in flight were
  // lost with the link.
  bool inspectLink(std::unique_lock<std::mutex>& hold, std::string& error);
  // RELP: takes the session's verdicts on the messages in flight; false
  // with `error` when the session ended with messages in flight.
  bool inspectSession(std::unique_lock<std::mutex>& hold, std::string& error);
  // RELP: takes the first entry off the queue as refused by the collector.
  void refuse(std::unique_lock<std::mutex>& hold, const std::string& refusal);
  // Takes the first `count` entries off the queue as delivered.
  void confirm(std::unique_lock<std::mutex>& hold, std::size_t count);
  // Whether the next entry may go out now (locked).
  bool canSend() const;
  // Whether as much is in flight as may be (locked).
  bool windowFull() const;
  // Reports the start of an outage, once.
  void noteOutage(std::unique_lock<std::mutex>& hold, const std::string& cause);
  // Waits the back-off delay (or until stop); doubles the delay.
  void backOff(std::unique_lock<std::mutex>& hold);
  std::string framed(const std::string& message) const;
  void reportUnsent();

  const SyslogTarget target_;
  const ForwarderLimits limits_;
  const NoticeMaker makeNotice_;
  const Reporter report_;
  OutputCounters* const counters_;
  const Connector connect_;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Entry> queue_;
  std::size_t queuedBytes_ = 0;
  std::uint64_t unannounced_ = 0;  // dropped since the last notice was queued
  std::uint64_t droppedTotal_ = 0;
  bool dropping_ = false;       // within a run of drops
  bool dropReportDue_ = false;  // a run of drops began; the thread reports it
  bool stopping_ = false;
  std::chrono::steady_clock::time_point stopDeadline_;

  // The first inFlight_ entries of queue_ went into the link and wait to be
  // confirmed. Only the forwarder's thread takes entries out, and a
  // deque's elements stay where they are while others are added at its end.
  // At most ForwarderLimits::maxBytes are in flight, beside the bounded
  // queue of those that wait: a count would cap the rate at maxMessages a
  // confirmMs.
  std::size_t inFlight_ = 0;
  std::size_t inFlightBytes_ = 0;

  // Only the forwarder's thread touches these.
  std::unique_ptr<collector::CollectorLink> link_;
  std::unique_ptr<RelpSession> session_;  // relp: in the place of link_
  bool refusing_ = false;                 // relp: within a run of refusals
  bool unreachable_ = false;              // an outage was reported
  std::chrono::steady_clock::time_point lastFailure_;
  unsigned retryMs_ = 0;

  std::thread thread_;
};

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_SYSLOG_FORWARDER_H
