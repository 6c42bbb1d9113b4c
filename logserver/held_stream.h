// held_stream.h - a stream that may stop taking bytes (standard output into
// a pipe that nobody reads, say), written by a thread of its own so that the
// server never waits for it. Lines wait in a bounded hold; what does not fit
// is dropped, counted, and reported: once when the dropping starts, once
// with the count when the stream takes lines again (or at the end).
#ifndef NOX_LOGSERVER_HELD_STREAM_H
#define NOX_LOGSERVER_HELD_STREAM_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nox::logserver {

class HeldStream {
 public:
  // Writes its bytes whole, waiting as long as the stream makes it; false
  // when the stream failed for good.
  using Write = std::function<bool(const char* bytes, std::size_t size)>;
  using Reporter = std::function<void(const std::string&)>;

  // `name` for the reports ("standard output"); `holdLimit` the most bytes
  // that wait.
  HeldStream(std::string name, std::size_t holdLimit, Write write, Reporter report);
  // Leaves a writer that is still stuck behind; it ends with the process.
  ~HeldStream();
  HeldStream(const HeldStream&) = delete;
  HeldStream& operator=(const HeldStream&) = delete;

  // Queues `lines` (whole lines, each ending in a line feed); never waits.
  // Lines beyond the hold are dropped: then false.
  bool push(const std::string& lines);
  // Reports a change of outage; for the server's timer.
  void tick();
  // Waits until `deadline` for the held lines to be written, then reports
  // what is left.
  void stop(std::chrono::steady_clock::time_point deadline);
  // Lines dropped so far.
  std::uint64_t dropped() const;
  // Bytes that wait now, the one being written included.
  std::size_t heldBytes() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  Reporter report_;
};

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_HELD_STREAM_H
