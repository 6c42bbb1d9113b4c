// line_file.cpp - the --out file with its buffer for outages, reopening and
// size rotation.
#include "line_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace nox::logserver {

// Collects lines in held_ and moves them to the file in flush, which append, retry and reopen
// call. flush opens a missing file, carries out a due reopen, rotates before a line that would
// pass the limit, and writes piece by piece until nothing waits or a call fails. midLine_ ties
// these steps together: while the last write ended inside a line, neither reopening nor rotation
// starts. The class has no lock of its own, so its callers must take turns, as LineWriter does
// with fileLock_.
LineFile::LineFile(std::size_t holdLimit, Rotation rotation,
                   std::function<void(const std::string&)> report, FilePrimitives& files)
    : files_(files), holdLimit_(holdLimit), rotation_(rotation), report_(std::move(report)) {}

LineFile::~LineFile() {
  if (fd_ != FilePrimitives::kNoFile) {
    files_.close(fd_);
  }
}

bool LineFile::open(const std::string& path, std::string& error) {
  path_ = path;
  if (!openPath(error)) {
    error = "cannot open " + path + ": " + error;
    // An empty path_ marks the file as not open, and append, retry, reopen and reportUnwritten
    // then do nothing.
    path_.clear();
    return false;
  }
  return true;
}

bool LineFile::openPath(std::string& error) {
  std::uint64_t size = 0;
  // The new file is opened before the old one is closed, so a failed open leaves fd_, size_ and
  // midLine_ as they were and a reopen can go on with the old file.
  const FilePrimitives::File fd = files_.openForAppend(path_, size, error);
  if (fd == FilePrimitives::kNoFile) {
    return false;
  }
  if (fd_ != FilePrimitives::kNoFile) {
    files_.close(fd_);
  }
  fd_ = fd;
  size_ = size;
  midLine_ = false;  // a line another writer left unfinished is not ours to finish
  return true;
}

void LineFile::append(const std::string& lines) {
  if (path_.empty()) {
    return;
  }
  if (held_.size() + lines.size() > holdLimit_ && !held_.empty()) {
    flush();  // room may come free now
  }
  if (held_.size() + lines.size() <= holdLimit_) {
    held_ += lines;
    if (counters_) {
      counters_->taken += static_cast<std::uint64_t>(std::count(lines.begin(), lines.end(), '\n'));
    }
  } else {
    // Each line that still fits waits; the others are dropped.
    for (std::size_t at = 0; at < lines.size();) {
      std::size_t end = lines.find('\n', at);
      end = end == std::string::npos ? lines.size() : end + 1;
      // Each line is judged alone: with a limit of 100 and 80 bytes held, a line of 30 is dropped
      // but a following one of 15 still waits.
      if (held_.size() + (end - at) <= holdLimit_) {
        held_.append(lines, at, end - at);
        if (counters_) {
          ++counters_->taken;
        }
      } else {
        ++dropped_;
        if (counters_) {
          counters_->drop(DropCause::diskFull);
        }
        if (!overflowReported_) {
          overflowReported_ = true;
          report_("more than " + std::to_string(holdLimit_) + " bytes of lines wait for " + path_ +
                  "; records are dropped until it takes lines again");
        }
      }
      at = end;
    }
  }
  flush();
  if (counters_) {
    counters_->queued = held_.size();
  }
}

void LineFile::retry() {
  if (!path_.empty() && (!held_.empty() || reopenDue_ || fd_ == FilePrimitives::kNoFile)) {
    flush();
  }
  if (counters_) {
    counters_->queued = held_.size();
  }
}

void LineFile::reopen() {
  if (path_.empty()) {
    return;
  }
  reopenDue_ = true;
  flush();
}

bool LineFile::dueForRotation() const {
  // An empty file is not rotated, so a line longer than maxBytes gets a file to itself instead of
  // causing one rotation after another.
  if (rotation_.maxBytes == 0 || size_ == 0 || held_.empty()) {
    return false;
  }
  const std::size_t lineEnd = held_.find('\n');
  const std::uint64_t lineSize = lineEnd == std::string::npos ? held_.size() : lineEnd + 1;
  // The limit itself may be reached: with maxBytes 100 and size_ 90, a line of 10 bytes stays and
  // one of 11 rotates.
  return size_ + lineSize > rotation_.maxBytes;
}

std::size_t LineFile::nextPiece() const {
  // Only the rest of the cut line is offered, so that a waiting switch can happen right after its
  // line feed.
  if (midLine_) {
    const std::size_t end = held_.find('\n');
    return end == std::string::npos ? held_.size() : end + 1;
  }
  if (rotation_.maxBytes == 0) {
    return held_.size();
  }
  // Whole lines up to the limit; at least one, into an empty file.
  std::size_t piece = 0;
  for (std::size_t end = held_.find('\n'); end != std::string::npos;
       end = held_.find('\n', end + 1)) {
    // With maxBytes 100, size_ 70 and two lines of 20, the first makes 90 and the second would
    // make 110, so the piece is 20 bytes and flush rotates before the next.
    if (piece > 0 && size_ + end + 1 > rotation_.maxBytes) {
      break;
    }
    piece = end + 1;
    if (size_ + piece >= rotation_.maxBytes) {
      break;
    }
  }
  return piece > 0 ? piece : held_.size();
}

void LineFile::rotate() {
  files_.close(fd_);
  fd_ = FilePrimitives::kNoFile;
  std::string error;
  bool moved = true;
  // The oldest goes first, so that no file is overwritten before it has moved: with keep 3, .2
  // becomes .3, .1 becomes .2, and the file itself becomes .1. The first failure stops the rest.
  for (unsigned n = rotation_.keep; n >= 1 && moved; --n) {
    const std::string older = path_ + "." + std::to_string(n);
    const std::string newer = n == 1 ? path_ : path_ + "." + std::to_string(n - 1);
    moved = files_.moveReplacing(newer, older, error);
  }
  if (!moved && !rotateFailureReported_) {
    rotateFailureReported_ = true;
    report_(error + "; the lines stay in " + path_);
  }
  if (openPath(error)) {
    if (!moved) {
      // With the old size, flush would find the rotation due again at once and stay in its loop.
      // From here size_ counts from the failed move and not the whole file.
      size_ = 0;  // tried again after another maxBytes, not before each line
    }
  } else {
    noteFailure("cannot open " + path_, error);
  }
}

void LineFile::noteFailure(const std::string& what, const std::string& reason) {
  // Failed opens count here too. Only the first failure of an outage is reported, and lastError_
  // keeps that one's reason.
  ++failedWrites_;
  if (!outage_) {
    outage_ = true;
    lastError_ = reason;
    report_(what + ": " + reason + "; lines wait (up to " + std::to_string(holdLimit_) +
            " bytes) until it takes them again");
  }
}

void LineFile::flush() {
  for (;;) {
    if (fd_ == FilePrimitives::kNoFile) {
      // A switch opened nothing: the path is tried again.
      std::string error;
      if (!openPath(error)) {
        noteFailure("cannot open " + path_, error);
        return;
      }
      reopenDue_ = false;
    }
    // Reopening comes before the rotation check, which then judges the size of the newly opened
    // file.
    if (!midLine_ && reopenDue_) {
      std::string error;
      reopenDue_ = false;
      if (openPath(error)) {
        report_("reopened " + path_);
      } else {
        report_("cannot reopen " + path_ + ": " + error +
                "; lines still go to the file open before");
      }
    }
    if (!midLine_ && dueForRotation()) {
      rotate();
      continue;
    }
    if (held_.empty()) {
      break;
    }
    const std::size_t piece = nextPiece();
    std::string error;
    const long long written = files_.append(fd_, held_.data(), piece, error);
    if (written > 0) {
      const std::size_t taken = static_cast<std::size_t>(written);
      // A write may take less than the piece: if 30 of 50 bytes go out and the 30th is no line
      // feed, the file ends mid-line and the loop offers the remaining 20.
      midLine_ = held_[taken - 1] != '\n';
      held_.erase(0, taken);
      size_ += taken;
      continue;
    }
    // Zero bytes written counts as a failure too; otherwise the loop would repeat the same call
    // without progress.
    noteFailure("cannot write to " + path_, written < 0 ? error : "nothing written");
    return;
  }
  // Only the break on an empty held_ leads here, so an outage ends when every waiting line is out,
  // not at the first write that works.
  if (outage_) {
    report_(path_ + " takes lines again, after " + std::to_string(failedWrites_) +
            " failed writes (" + lastError_ + "); " + std::to_string(dropped_) +
            " records dropped meanwhile");
    outage_ = false;
    overflowReported_ = false;
    failedWrites_ = 0;
    dropped_ = 0;
  }
}

void LineFile::reportUnwritten() {
  if (path_.empty() || (!outage_ && dropped_ == 0)) {
    return;
  }
  std::size_t lines = 0;
  for (char c : held_) {
    // Counting line feeds makes a half written line count as one not taken.
    lines += c == '\n' ? 1 : 0;
  }
  report_(path_ + " did not take " + std::to_string(lines) + " lines, after " +
          std::to_string(failedWrites_) + " failed writes (" + lastError_ + "); " +
          std::to_string(dropped_) + " records dropped");
}

}  // namespace nox::logserver
