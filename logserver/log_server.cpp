// log_server.cpp - the pipeline on the loop's thread.
#include "log_server.h"

#include <algorithm>
#include <new>

namespace nox::logserver {

namespace {

// How often the clients' limits are checked.
constexpr auto kCheckEvery = std::chrono::milliseconds(50);
// The loop's longest wait between ticks.
constexpr unsigned kTickMs = 50;
// How long after its acceptance a connection holds back the records of
// later connections of its process in any case.
constexpr unsigned kOrderGraceMs = 200;
// A pause in shedding this long ends its report.
constexpr auto kShedQuiet = std::chrono::seconds(1);

// A record beyond kMaxRecordBytes, reported in the unit the limit is set in.
static_assert(kMaxRecordBytes % (std::size_t{1} << 20) == 0, "whole MiB");
// The shift by 20 turns bytes into MiB: 1048576 >> 20 is 1, so the text reads "more than 1 MiB".
// The assertion above keeps the shift from rounding a limit down.
std::string tooLargeText() {
  return "skipped a malformed record: more than " + std::to_string(kMaxRecordBytes >> 20) + " MiB";
}

// What a record held for order takes.
std::size_t heldSize(const std::string& bytes) { return sizeof bytes + bytes.size(); }

}  // namespace

LogServer::LogServer(const ServingLimits& limits, LevelRange filter,
                     std::vector<std::unique_ptr<RecordOutput>> outputs, Reporter report,
                     ServerCounters* counters)
    : limits_(limits),
      filter_(filter),
      outputs_(std::move(outputs)),
      report_(std::move(report)),
      counters_(counters) {}

// loop_ is set only while the loop runs. The drops after it must not call back into a loop that
// has finished, and drop and holdsBack both test the pointer for that.
void LogServer::serve(pipeserver::ConnectionLoop& loop) {
  loop_ = &loop;
  loop.run(*this, kTickMs);
  loop_ = nullptr;
  // The loop ended every connection: what they held for order goes out.
  std::vector<pipeserver::ConnectionId> left;
  for (const auto& entry : clients_) {
    left.push_back(entry.first);
  }
  // The ids were copied because each drop erases from clients_. A record still held behind a
  // young, silent connection goes out at the latest when that connection is dropped here too: by
  // the last drop every entry in order_ is marked ended.
  for (const pipeserver::ConnectionId id : left) {
    drop(id, "", false);
  }
}

// The deadline is one point in time shared by the outputs, so time that one of them uses is gone
// for the next.
void LogServer::stop(Clock::time_point deadline) {
  for (const auto& output : outputs_) {
    output->stop(deadline);
  }
}

void LogServer::connected(pipeserver::ConnectionId id, const pipeserver::PeerIdentity& peer) {
  // A non-empty cause marks an outage under way, and the first client accepted after it ends the
  // outage.
  if (!acceptOutage_.empty()) {
    report_("waiting for clients works again after " + std::to_string(acceptFailures_) +
            " failures (" + acceptOutage_ + ")");
    acceptOutage_.clear();
    acceptFailures_ = 0;
  }
  // Both the client and its place in the order may fail to allocate. The handler erases the client
  // directly instead of calling drop, because clientsNow has not been raised yet and forget would
  // lower it.
  try {
    Client& client = clients_.emplace(id, Client(limits_)).first->second;
    client.peer = peer;
    client.lastActive = Clock::now();
    if (peer.hasProcessId) {
      Waiting waiting;
      waiting.id = id;
      waiting.peer = peer;
      waiting.accepted = client.lastActive;
      order_[peer.processId].push_back(std::move(waiting));
    } else {
      client.released = true;  // nothing to order it by
    }
  } catch (const std::bad_alloc&) {
    report_("out of memory: a client was dropped");
    clients_.erase(id);
    loop_->end(id);
    return;
  }
  if (counters_) {
    ++counters_->clientsServed;
    ++counters_->clientsNow;
  }
  // Checked after the insertion: with a cap of 256 the 257th client is already in the map, so its
  // id is passed along to keep it from being chosen itself.
  if (clients_.size() > limits_.maxConnections) {
    shedLongestIdle(id);
  }
}

void LogServer::received(pipeserver::ConnectionId id, const char* bytes, std::size_t size) {
  const auto at = clients_.find(id);
  if (at == clients_.end()) {
    return;
  }
  Client& client = at->second;
  const Clock::time_point now = Clock::now();
  client.lastActive = now;
  // Only the framer's own bytes are measured before and after. Records that handleRecord puts on
  // hold during the call add themselves to the total.
  const std::size_t before = client.framer.pending().size();
  bool tooLarge = false;
  bool fits = true;
  try {
    // handleRecord runs inside this call and must not erase from clients_, or `client` and its
    // framer would vanish while in use. The second callback only sets a flag, and the report
    // follows once framing is over.
    fits = client.framer.frame(
        now, bytes, size, [&](std::string_view record) { handleRecord(id, client, record); },
        [&] { tooLarge = true; });
  } catch (const std::bad_alloc&) {
    addPending(before, 0);
    drop(id, "out of memory: a client was dropped", true);
    return;
  }
  // This has to come before any drop below, since forget subtracts what the framer holds at that
  // moment.
  addPending(before, client.framer.pending().size());
  if (tooLarge) {
    count(DropCause::oversized);
    report_(tooLargeText());
  }
  // A true `tooLarge` alone leaves the client connected; a false result from the framer ends it.
  if (!fits) {
    count(DropCause::oversized);
    drop(id, tooLargeText(), true);
  }
}

void LogServer::oversized(pipeserver::ConnectionId id) {
  count(DropCause::oversized);
  drop(id, tooLargeText(), true);
}

void LogServer::disconnected(pipeserver::ConnectionId id, bool failed) {
  const auto at = clients_.find(id);
  if (at == clients_.end()) {
    return;
  }
  // Bytes left in the framer are a record whose terminator never came. They are measured before
  // drop erases the client.
  const std::size_t left = at->second.framer.pending().size();
  if (left > 0) {
    count(DropCause::malformed);
    report_("skipped a malformed record: no terminator after " + std::to_string(left) + " bytes");
  }
  drop(id, failed ? "a connection failed" : "", false);
}

void LogServer::acceptFailed(const std::string& cause) {
  ++acceptFailures_;
  // A cause is reported when it first appears or changes, while the count runs on. Three failures
  // of one cause and then two of another give two reports, and later "after 5 failures" with the
  // second cause.
  if (acceptOutage_ != cause) {
    acceptOutage_ = cause;
    report_("waiting for clients failed: " + cause + "; trying again");
  }
}

void LogServer::tick() {
  const Clock::time_point now = Clock::now();
  // nextCheck_ starts at the clock's epoch, so the first check is not put off. The outputs' tick
  // and the reopen below run on every tick, whatever this test says.
  if (now >= nextCheck_) {
    nextCheck_ = now + kCheckEvery;
    checkDeadlines(now);
    // Records held behind a connection whose grace has passed meanwhile.
    std::vector<std::uint32_t> processes;
    for (const auto& entry : order_) {
      processes.push_back(entry.first);
    }
    // Walks a copy of the process ids because release erases a process from order_ once its line
    // is empty.
    for (const std::uint32_t processId : processes) {
      release(processId, now);
    }
    // Runs when no client was shed for a second. The total includes the one already reported
    // singly, and the reset lets the next burst report its first drop again.
    if (shed_ > 0 && now - lastShed_ >= kShedQuiet) {
      report_("dropped " + std::to_string(shed_) + " idle clients at the cap of " +
              std::to_string(limits_.maxConnections) + " connections");
      shed_ = 0;
      shedReported_ = false;
    }
  }
  for (const auto& output : outputs_) {
    output->tick(now);
  }
  // Reading and clearing in one step keeps a request that arrives during the reopen for the next
  // tick. Several requests before one tick make a single reopen.
  if (reopenDue_.exchange(false)) {
    if (reopenNotice_) {
      reopenNotice_(false);
    }
    for (const auto& output : outputs_) {
      output->reopen();
    }
    if (reopenNotice_) {
      reopenNotice_(true);
    }
  }
}

void LogServer::handleRecord(pipeserver::ConnectionId id, Client& client, std::string_view bytes) {
  if (counters_) {
    ++counters_->received;
  }
  RecordView record;
  std::string error;
  if (!parseRecordView(bytes, record, error)) {
    count(DropCause::malformed);
    report_("skipped a malformed record: " + error);
    return;
  }
  // Once released, a connection's records are written straight from the framer's bytes, with no
  // copy.
  if (client.released) {
    emit(record, client.peer);
    return;
  }
  Waiting* waiting = waitingOf(id, client.peer.processId);
  if (!waiting) {
    emit(record, client.peer);
    return;
  }
  // Set before the copy, so that this connection stops holding back later ones even if the copy
  // runs out of memory.
  waiting->sent = true;
  // Its bytes are the framer's only for this call: the hold keeps a copy.
  try {
    waiting->held.emplace_back(bytes);
  } catch (const std::bad_alloc&) {
    report_("out of memory: a record was dropped");
    return;
  }
  const std::size_t size = heldSize(waiting->held.back());
  waiting->heldBytes += size;
  // Held bytes count towards the memory budget, so mayRead stops reading when too many records
  // wait.
  addPending(0, size);
  // With nothing earlier in the way, the record goes out within this call and the connection
  // becomes released. `waiting` may be erased by it and must not be used afterwards.
  release(client.peer.processId, Clock::now());
}

void LogServer::emit(const RecordView& record, const pipeserver::PeerIdentity& origin) {
  if (!filter_.keeps(record.level)) {
    if (counters_) {
      ++counters_->filtered;
    }
    return;
  }
  bool taken = true;
  for (const auto& output : outputs_) {
    // write stands before `&& taken` so that a refusal by one output does not keep the record from
    // the next. A record counts as written only if no output refused it.
    taken = output->write(record, origin) && taken;
  }
  if (taken && counters_) {
    ++counters_->written;
  }
}

// The pointer is good only until the process's line changes. Null means the connection is no
// longer waiting in the order.
LogServer::Waiting* LogServer::waitingOf(pipeserver::ConnectionId id, std::uint32_t processId) {
  const auto at = order_.find(processId);
  if (at == order_.end()) {
    return nullptr;
  }
  for (Waiting& waiting : at->second) {
    if (waiting.id == id) {
      return &waiting;
    }
  }
  return nullptr;
}

bool LogServer::holdsBack(const Waiting& waiting, Clock::time_point now) const {
  if (waiting.sent || waiting.ended || clients_.count(waiting.id) == 0) {
    return false;  // its records are released in their turn
  }
  // Bytes that came on an earlier connection and are not read yet were sent
  // before what came since. A connection younger than the grace may have
  // such bytes on their way still: a client writes as soon as it is
  // connected.
  // Where the loop cannot see a client's bytes at once, a silent connection
  // holds back until its idle limit.
  const unsigned graceMs =
      !loop_ || loop_->seesUnreadAtOnce() ? kOrderGraceMs : limits_.idleLimitMs;
  // With a grace of 200 ms, a silent connection accepted at 1000 ms holds back up to 1199 ms, and
  // from 1200 ms only while it has unread bytes. Without a loop, age alone decides.
  return (loop_ && loop_->hasUnread(waiting.id)) ||
         now - waiting.accepted < std::chrono::milliseconds(graceMs);
}

// Walks the line from the oldest connection. If A is silent and young and B behind it holds two
// records, both stay; once A sends, ends or outlives its grace, the walk passes A and emits B's
// two in order.
void LogServer::release(std::uint32_t processId, Clock::time_point now) {
  const auto at = order_.find(processId);
  if (at == order_.end()) {
    return;
  }
  std::deque<Waiting>& line = at->second;
  bool held = false;
  for (auto entry = line.begin(); entry != line.end();) {
    if (entry->ended && entry->held.empty()) {
      entry = line.erase(entry);
      continue;
    }
    // After the first entry that holds back, the walk goes on only to clear out ended entries with
    // nothing held.
    if (held || holdsBack(*entry, now)) {
      held = true;
      ++entry;
      continue;
    }
    // The entry stays in line because the connection may still send, and its first record is then
    // held and released through this entry.
    if (!entry->sent && !entry->ended) {
      ++entry;  // silent past the grace: it holds nothing back
      continue;
    }
    for (const std::string& bytes : entry->held) {
      RecordView record;
      std::string unused;
      if (parseRecordView(bytes, record, unused)) {  // as it was when it came
        emit(record, entry->peer);
      }
    }
    addPending(entry->heldBytes, 0);
    // The client is missing when the connection ended before its records could go out.
    const auto client = clients_.find(entry->id);
    if (client != clients_.end()) {
      client->second.released = true;
    }
    entry = line.erase(entry);
  }
  if (line.empty()) {
    order_.erase(at);
  }
}

void LogServer::drop(pipeserver::ConnectionId id, const std::string& why, bool endConnection) {
  if (!why.empty()) {
    report_(why);
  }
  // Asked before forget erases the client, so an id that is already gone is not counted as dropped
  // again.
  if (endConnection && counters_ && clients_.count(id) != 0) {
    ++counters_->clientsDropped;
  }
  if (endConnection && loop_) {
    loop_->end(id);
  }
  forget(id);
}

void LogServer::forget(pipeserver::ConnectionId id) {
  const auto at = clients_.find(id);
  if (at == clients_.end()) {
    return;
  }
  addPending(at->second.framer.pending().size(), 0);
  // Copied out because the erase destroys the client, while the order still needs its process id.
  const pipeserver::PeerIdentity peer = at->second.peer;
  const bool released = at->second.released;
  clients_.erase(at);
  if (counters_) {
    --counters_->clientsNow;
  }
  if (!released) {
    if (Waiting* waiting = waitingOf(id, peer.processId)) {
      waiting->ended = true;  // its held records keep their place
    }
    // Runs even if the connection held nothing, since its end may free the records of connections
    // behind it.
    release(peer.processId, Clock::now());
  }
}

void LogServer::shedLongestIdle(pipeserver::ConnectionId keep) {
  auto longest = clients_.end();
  for (auto at = clients_.begin(); at != clients_.end(); ++at) {
    if (at->first != keep &&
        (longest == clients_.end() || at->second.lastActive < longest->second.lastActive)) {
      longest = at;
    }
  }
  // One whose bytes came but are not read yet is not idle: the next
  // longest idle goes instead (a rare second look).
  if (longest != clients_.end() && loop_ && loop_->hasUnread(longest->first)) {
    // The second look asks the loop about unread bytes last, only for a client that would become
    // the new choice. If every other client has unread bytes, none is dropped and the server stays
    // above its cap for now.
    auto next = clients_.end();
    for (auto at = clients_.begin(); at != clients_.end(); ++at) {
      if (at->first != keep && at != longest &&
          (next == clients_.end() || at->second.lastActive < next->second.lastActive) &&
          !loop_->hasUnread(at->first)) {
        next = at;
      }
    }
    longest = next;
  }
  if (longest == clients_.end()) {
    return;
  }
  const Clock::time_point now = Clock::now();
  const auto idleMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - longest->second.lastActive);
  ++shed_;
  lastShed_ = now;
  std::string why;
  // Only the first drop of a burst is reported here. For the others `why` stays empty, which drop
  // takes as nothing to say, and tick reports the total.
  if (!shedReported_) {
    shedReported_ = true;
    why = "dropped a client idle for " + std::to_string(idleMs.count()) + " ms: at the cap of " +
          std::to_string(limits_.maxConnections) +
          " connections the longest idle makes room (more are counted)";
  }
  drop(longest->first, why, true);
}

void LogServer::checkDeadlines(Clock::time_point now) {
  // Late clients are gathered first because drop erases from the map being walked.
  std::vector<std::pair<pipeserver::ConnectionId, std::string>> late;
  for (const auto& entry : clients_) {
    const Client& client = entry.second;
    // A client in the middle of a record is judged by the framer's deadline alone; the idle limit
    // applies only between records.
    if (client.framer.begun()) {
      if (client.framer.waitMs(now) == 0) {
        count(DropCause::clientTooSlow);
        late.emplace_back(entry.first, "dropped a client: a record not complete " +
                                           std::to_string(limits_.recordDeadlineMs) +
                                           " ms after its first byte (" +
                                           std::to_string(client.framer.pendingSize()) + " bytes)");
      }
    } else if (now - client.lastActive >= std::chrono::milliseconds(limits_.idleLimitMs)) {
      late.emplace_back(entry.first, "dropped a client that sent nothing for " +
                                         std::to_string(limits_.idleLimitMs) + " ms");
    }
  }
  for (const auto& entry : late) {
    drop(entry.first, entry.second, true);
  }
}

void LogServer::count(DropCause cause) {
  if (counters_) {
    counters_->drop(cause);
  }
}

void LogServer::addPending(std::size_t before, std::size_t after) {
  // `before` must be a share already counted in pending_, or the unsigned subtraction wraps. With
  // 500 pending, a framer going from 100 to 40 bytes leaves 440. Passing 0 as `before` only adds,
  // and 0 as `after` only removes.
  pending_ = pending_ - before + after;
  peakPending_ = std::max(peakPending_, pending_);
  if (counters_) {
    counters_->pendingBytes = pending_;
    counters_->peakPendingBytes = peakPending_;
  }
}

}  // namespace nox::logserver
