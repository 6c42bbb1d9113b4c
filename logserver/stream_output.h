// stream_output.h - the records as lines in one format (--format: the
// readable line, or JSON), appended to the --out file (line_file.h) and to
// standard output (held_stream.h), either or both.
//
// The lines of one round of the loop gather in a batch, written at the
// round's end or once it holds kBatchBytes: the file first, then standard
// output, which only queues them for its own writer, so that a stuck
// standard output never holds back the file or anything else.
#ifndef NOX_LOGSERVER_STREAM_OUTPUT_H
#define NOX_LOGSERVER_STREAM_OUTPUT_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "held_stream.h"
#include "line_file.h"
#include "record_outputs.h"
#include "server_counters.h"

namespace nox::logserver {

class StreamOutput final : public RecordOutput {
 public:
  using Reporter = std::function<void(const std::string&)>;

  // The batch is written once it holds this much, also within a round.
  static constexpr std::size_t kBatchBytes = 256 * 1024;

  // `file` (an open --out file) and `standardOutput` may each be null.
  // `hostName` goes into JSON lines. `counters` (may be null; it outlives
  // this) gets standard output's counters; the file counts its own
  // (LineFile::countInto).
  StreamOutput(LineFormat format, std::string hostName, std::unique_ptr<LineFile> file,
               std::unique_ptr<HeldStream> standardOutput, Reporter report,
               ServerCounters* counters = nullptr);

  bool write(const RecordView& record, const pipeserver::PeerIdentity& origin) override;
  void tick(Clock::time_point now) override;
  void reopen() override;
  void stop(Clock::time_point deadline) override;

 private:
  void flush();

  const LineFormat format_;
  const std::string hostName_;
  const std::unique_ptr<LineFile> file_;
  const std::unique_ptr<HeldStream> standardOutput_;
  const Reporter report_;
  // Standard output's counters; null when not counted.
  OutputCounters* standardOutputCounters_ = nullptr;
  std::string batch_;
  Clock::time_point nextCheck_{};
  Clock::time_point nextFileRetry_{};
};

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_STREAM_OUTPUT_H
