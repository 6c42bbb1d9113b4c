// line_writer.cpp - batches of lines, written by the thread that finds the
// streams free.
#include "line_writer.h"

namespace nox::logserver {

LineWriter::LineWriter(std::FILE* out, LineFile* file, std::size_t batchLimit)
    : out_(out), file_(file), batchLimit_(batchLimit) {}

void LineWriter::print(const std::string& line) {
  std::unique_lock<std::mutex> hold(lock_);
  room_.wait(hold, [&] { return waiting_.size() < batchLimit_; });
  waiting_ += line;
  waiting_ += '\n';
  if (writing_) {
    return;  // the writer at work takes it in its next batch
  }
  writing_ = true;
  std::string batch;
  while (!waiting_.empty()) {
    batch.clear();
    batch.swap(waiting_);
    room_.notify_all();
    hold.unlock();
    std::fwrite(batch.data(), 1, batch.size(), out_);
    std::fflush(out_);
    if (file_) {
      std::lock_guard<std::mutex> holdFile(fileLock_);
      file_->append(batch);
    }
    hold.lock();
  }
  writing_ = false;
}

void LineWriter::retryFile() {
  if (file_) {
    std::lock_guard<std::mutex> holdFile(fileLock_);
    file_->retry();
  }
}

void LineWriter::reopenFile() {
  if (file_) {
    std::lock_guard<std::mutex> holdFile(fileLock_);
    file_->reopen();
  }
}

void LineWriter::finish() {
  if (file_) {
    std::lock_guard<std::mutex> holdFile(fileLock_);
    file_->retry();
    file_->reportUnwritten();
  }
}

}  // namespace nox::logserver
