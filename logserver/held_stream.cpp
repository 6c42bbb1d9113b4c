// held_stream.cpp - the hold and its writer thread. The state is shared with
// the thread, so that a writer stuck at the end can be left behind safely.
#include "held_stream.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace nox::logserver {

// Decouples the callers from a slow stream: a detached thread takes everything held as one piece
// and writes it with the lock released, so push, tick and the counters never wait for the stream
// itself. Both sides share this state under its lock, and each keeps it alive through a shared
// pointer. push adds or drops lines, the thread empties the hold, tick turns changed counts into
// reports, and stop gives the thread until a deadline.
struct HeldStream::State {
  std::string name;
  std::size_t holdLimit = 0;
  Write write;
  std::mutex lock;
  std::condition_variable changed;
  std::string held;
  bool writing = false;            // the thread holds a piece that it writes
  std::uint64_t writingLines = 0;  // the lines of that piece
  std::size_t writingBytes = 0;    // and its bytes
  bool stopping = false;
  bool failed = false;
  std::uint64_t dropped = 0;
  std::uint64_t droppedReported = 0;  // up to the outage's report
  bool outage = false;
  bool hasThread = false;

  void serve() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      // Held lines go before the end: with stopping set and lines still waiting, the thread writes
      // them first and returns only at an empty hold.
      changed.wait(hold, [&] { return !held.empty() || stopping; });
      if (held.empty()) {
        return;
      }
      std::string piece;
      // The swap gives push the full holdLimit again while this piece, itself at most holdLimit
      // bytes, is being written.
      piece.swap(held);
      writing = true;
      writingLines = static_cast<std::uint64_t>(std::count(piece.begin(), piece.end(), '\n'));
      writingBytes = piece.size();
      hold.unlock();
      const bool wrote = write(piece.data(), piece.size());
      hold.lock();
      writing = false;
      if (!wrote) {
        failed = true;
        dropped += static_cast<std::uint64_t>(std::count(held.begin(), held.end(), '\n'));
        held.clear();
        return;
      }
      changed.notify_all();
    }
  }
};

HeldStream::HeldStream(std::string name, std::size_t holdLimit, Write write, Reporter report)
    : state_(std::make_shared<State>()), report_(std::move(report)) {
  state_->name = std::move(name);
  state_->holdLimit = holdLimit;
  state_->write = std::move(write);
  try {
    // The thread's own copy of the pointer keeps the state alive once the HeldStream is gone; a
    // detached thread needs that.
    std::thread([state = state_] { state->serve(); }).detach();
    state_->hasThread = true;
  } catch (const std::system_error&) {
    state_->failed = true;  // no thread to be had: the stream's lines are dropped
  }
}

HeldStream::~HeldStream() {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->stopping = true;
  state_->changed.notify_all();
}

bool HeldStream::push(const std::string& lines) {
  std::lock_guard<std::mutex> hold(state_->lock);
  // A batch is taken or dropped whole: with a limit of 100 and 60 bytes held, 50 more are refused
  // even if their first line would fit.
  if (state_->failed || state_->held.size() + lines.size() > state_->holdLimit) {
    state_->dropped += static_cast<std::uint64_t>(std::count(lines.begin(), lines.end(), '\n'));
    return false;
  }
  state_->held += lines;
  state_->changed.notify_all();
  return true;
}

void HeldStream::tick() {
  std::string text;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    State& s = *state_;
    // If 7 lines are dropped, the outage opens; if the total is 12 once the hold is empty, 12 are
    // reported and droppedReported becomes 12, so the next outage opens with the 13th.
    if (!s.outage && s.dropped > s.droppedReported) {
      s.outage = true;
      text = s.failed ? s.name + " failed: its lines are dropped"
                      : s.name + " does not take lines: dropping what is beyond " +
                            std::to_string(s.holdLimit) + " bytes held";
    } else if (s.outage && !s.failed && s.held.empty() && !s.writing) {
      s.outage = false;
      text = s.name + " takes lines again; " + std::to_string(s.dropped - s.droppedReported) +
             " lines were dropped";
      s.droppedReported = s.dropped;
    }
  }
  // The reporter runs without the lock, so a slow one holds up neither push nor the writer.
  if (!text.empty()) {
    report_(text);
  }
}

void HeldStream::stop(std::chrono::steady_clock::time_point deadline) {
  std::uint64_t left = 0;
  std::uint64_t dropped = 0;
  {
    std::unique_lock<std::mutex> hold(state_->lock);
    State& s = *state_;
    s.changed.wait_until(hold, deadline,
                         [&] { return s.failed || (s.held.empty() && !s.writing); });
    // A piece still being written counts in full, since nobody knows how much of it the stream
    // took.
    left = static_cast<std::uint64_t>(std::count(s.held.begin(), s.held.end(), '\n')) +
           (s.writing ? s.writingLines : 0);
    dropped = s.dropped - s.droppedReported;
    s.droppedReported = s.dropped;
    s.stopping = true;
    s.changed.notify_all();
  }
  if (left > 0 || dropped > 0) {
    report_(state_->name + ": " + std::to_string(dropped) + " lines were dropped and " +
            std::to_string(left) + " not written at the end (or not known to be)");
  }
}

std::uint64_t HeldStream::dropped() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->dropped;
}

std::size_t HeldStream::heldBytes() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->held.size() + (state_->writing ? state_->writingBytes : 0);
}

}  // namespace nox::logserver
