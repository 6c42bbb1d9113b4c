// stream_output.cpp - lines into the batch, the batch into the file and
// standard output.
#include "stream_output.h"

#include <algorithm>
#include <new>

#include "record_json.h"

namespace nox::logserver {

namespace {

// How often standard output's outage is looked at and its queue counted.
constexpr auto kCheckEvery = std::chrono::milliseconds(50);
// How often lines that wait for the --out file are tried again.
constexpr auto kFileRetryEvery = std::chrono::milliseconds(500);

}  // namespace

StreamOutput::StreamOutput(LineFormat format, std::string hostName, std::unique_ptr<LineFile> file,
                           std::unique_ptr<HeldStream> standardOutput, Reporter report,
                           ServerCounters* counters)
    : format_(format),
      hostName_(std::move(hostName)),
      file_(std::move(file)),
      standardOutput_(std::move(standardOutput)),
      report_(std::move(report)) {
  if (counters && standardOutput_) {
    standardOutputCounters_ = &counters->addOutput("standard output", "bytes");
  }
}

bool StreamOutput::write(const RecordView& record, const pipeserver::PeerIdentity& origin) {
  const std::size_t before = batch_.size();
  try {
    batch_ += format_ == LineFormat::json ? formatJsonLine(record, origin, hostName_)
                                          : formatLogLine(record, origin);
    batch_ += '\n';
  } catch (const std::bad_alloc&) {
    // A record too large for the memory left is lost, not the server; the
    // batch still ends in a whole line.
    batch_.resize(before);
    report_("out of memory: a record was dropped");
    return false;
  }
  if (batch_.size() >= kBatchBytes) {
    flush();
  }
  return true;
}

void StreamOutput::tick(Clock::time_point now) {
  flush();
  if (now >= nextCheck_) {
    nextCheck_ = now + kCheckEvery;
    if (standardOutput_) {
      standardOutput_->tick();
      if (standardOutputCounters_) {
        standardOutputCounters_->queued = standardOutput_->heldBytes();
      }
    }
  }
  if (file_ && now >= nextFileRetry_) {
    nextFileRetry_ = now + kFileRetryEvery;
    file_->retry();
  }
}

void StreamOutput::reopen() {
  if (file_) {
    file_->reopen();
  }
}

void StreamOutput::stop(Clock::time_point deadline) {
  flush();
  if (file_) {
    file_->retry();
    file_->reportUnwritten();
  }
  if (standardOutput_) {
    standardOutput_->stop(deadline);
  }
}

void StreamOutput::flush() {
  if (batch_.empty()) {
    return;
  }
  // The file first: standard output never holds it back.
  if (file_) {
    file_->append(batch_);
  }
  if (standardOutput_) {
    const bool taken = standardOutput_->push(batch_);
    if (standardOutputCounters_) {
      const auto lines = static_cast<std::uint64_t>(std::count(batch_.begin(), batch_.end(), '\n'));
      if (taken) {
        standardOutputCounters_->taken += lines;
      } else {
        standardOutputCounters_->dropped[static_cast<std::size_t>(DropCause::queueFull)] += lines;
      }
    }
  }
  batch_.clear();
}

}  // namespace nox::logserver
