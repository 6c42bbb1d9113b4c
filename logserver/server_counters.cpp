// server_counters.cpp - the counters as JSON (nlohmann-json) and as text.
#include "server_counters.h"

#include <nlohmann/json.hpp>

namespace nox::logserver {

namespace {

// The names of the causes in the JSON line; index: DropCause.
static const char* const kCauseNames[] = {"queue_full",      "disk_full", "oversized",
                                          "client_too_slow", "malformed", "refused"};
// kDropCauses comes from DropCause::count, so a cause added without a name here stops the build.
// The order is not checked: a new name must stand at its cause's index.
static_assert(sizeof kCauseNames / sizeof kCauseNames[0] == kDropCauses, "a name per cause");

// Lists every cause, zeros included, so the keys are the same in each line. Adds to `total`
// without resetting it, so the caller starts it at 0: counts of 2 and 1 leave 3.
nlohmann::ordered_json causes(const Counter (&dropped)[kDropCauses], std::uint64_t& total) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (std::size_t cause = 0; cause < kDropCauses; ++cause) {
    // Loaded once, so that the member and the sum agree while other threads count.
    const std::uint64_t count = dropped[cause].load();
    out[kCauseNames[cause]] = count;
    total += count;
  }
  return out;
}

}  // namespace

OutputCounters& ServerCounters::addOutput(std::string name, const char* queueUnit) {
  // A deque that grows at its end leaves its elements in place, so references handed out earlier
  // stay valid.
  return outputs_.emplace_back(std::move(name), queueUnit);
}

// Each counter is loaded by itself, so the line is no snapshot: while records arrive, its numbers
// need not add up.
std::string ServerCounters::json(const char* event) const {
  // Keeps the members in the order they are set below; plain json would sort them by key.
  nlohmann::ordered_json line;
  line["event"] = event;
  line["received"] = received.load();
  line["written"] = written.load();
  line["filtered"] = filtered.load();
  std::uint64_t total = 0;
  line["dropped"] = causes(dropped_, total);
  line["clients"] = {{"served", clientsServed.load()},
                     {"dropped", clientsDropped.load()},
                     {"connected", clientsNow.load()}};
  line["pending_bytes"] = {{"now", pendingBytes.load()}, {"peak", peakPendingBytes.load()}};
  nlohmann::ordered_json outputs = nlohmann::ordered_json::array();
  for (const OutputCounters& output : outputs_) {
    std::uint64_t ignored = 0;
    // A braced list of pairs that each begin with a string becomes one object.
    outputs.push_back({{"output", output.name},
                       {"taken", output.taken.load()},
                       {"dropped", causes(output.dropped, ignored)},
                       {"queued", output.queued.load()},
                       {"queue_unit", output.queueUnit}});
  }
  line["outputs"] = outputs;
  // Names come from the command line: bytes that are not UTF-8 are replaced.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ServerCounters::summary() const {
  std::uint64_t lost = 0;
  for (const Counter& count : dropped_) {
    lost += count.load();
  }
  // Summed apart from `lost`: a message that two outputs drop adds 2 here.
  std::uint64_t outputLost = 0;
  for (const OutputCounters& output : outputs_) {
    for (const Counter& count : output.dropped) {
      outputLost += count.load();
    }
  }
  return std::to_string(received.load()) + " records received, " + std::to_string(written.load()) +
         " written, " + std::to_string(filtered.load()) + " filtered, " + std::to_string(lost) +
         " dropped; outputs dropped " + std::to_string(outputLost) + "; " +
         std::to_string(clientsNow.load()) + " clients connected, " +
         std::to_string(clientsServed.load()) + " served";
}

}  // namespace nox::logserver
