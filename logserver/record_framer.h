// record_framer.h - the cutting of one client's bytes into records, apart
// from how the bytes are read. A record ends at its zero UTF-16 unit; the
// client's pieces need not end on a record or even a unit boundary. The
// framer also keeps the client's two time limits: a client may be silent
// for the idle limit between records, and a record it has begun must be
// complete within the record deadline of its first byte, so that silent and
// dribbling clients hold nothing for long.
#ifndef NOX_LOGSERVER_RECORD_FRAMER_H
#define NOX_LOGSERVER_RECORD_FRAMER_H

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace nox::logserver {

class RecordFramer {
 public:
  using Clock = std::chrono::steady_clock;

  RecordFramer(std::size_t maxRecordBytes, unsigned idleLimitMs, unsigned recordDeadlineMs)
      : maxRecordBytes_(maxRecordBytes),
        idleLimitMs_(idleLimitMs),
        recordDeadlineMs_(recordDeadlineMs) {}

  // The bytes that wait for their terminator. The reader appends each piece
  // here, then calls frame().
  std::string& pending() { return pending_; }
  std::size_t pendingSize() const { return pending_.size(); }

  // Whether a record was begun and not yet ended when the last piece was
  // framed.
  bool begun() const { return begun_; }

  // How long the reader may wait for the next piece at `now`: the idle limit
  // between records, else what is left of the begun record's deadline (0
  // once it has passed).
  unsigned waitMs(Clock::time_point now) const {
    if (!begun_) {
      return idleLimitMs_;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        recordStart_ + std::chrono::milliseconds(recordDeadlineMs_) - now);
    return left.count() > 0 ? static_cast<unsigned>(left.count()) : 0;
  }

  // Frames the piece `bytes` of `size` that came at `arrived`, as frame()
  // below, but reads the records that lie whole in the piece where they lie:
  // only the bytes of a record begun and not ended are kept in pending().
  template <typename OnRecord, typename OnTooLarge>
  bool frame(Clock::time_point arrived, const char* bytes, std::size_t size, OnRecord onRecord,
             OnTooLarge onTooLarge) {
    if (!pending_.empty()) {
      pending_.append(bytes, size);
      return frame(arrived, onRecord, onTooLarge);
    }
    recordStart_ = arrived;
    std::size_t start = 0;
    for (std::size_t at = 0; at + 1 < size; at += 2) {
      if (bytes[at] == 0 && bytes[at + 1] == 0) {
        if (at - start > maxRecordBytes_) {
          onTooLarge();
        } else {
          onRecord(std::string_view(bytes + start, at - start));
        }
        start = at + 2;
      }
    }
    if (size - start > maxRecordBytes_) {
      begun_ = false;
      return false;
    }
    pending_.assign(bytes + start, size - start);
    scanned_ = pending_.size() & ~std::size_t(1);
    begun_ = !pending_.empty();
    return true;
  }

  // Frames the piece that the reader appended to pending(), which came at
  // `arrived`: each record it completes goes to onRecord(bytes) without its
  // terminator, and each one beyond the record limit to onTooLarge(). False
  // when the bytes still waiting are beyond the limit themselves, so that no
  // terminator can make them a record.
  template <typename OnRecord, typename OnTooLarge>
  bool frame(Clock::time_point arrived, OnRecord onRecord, OnTooLarge onTooLarge) {
    if (!begun_) {
      recordStart_ = arrived;
    }
    // The records are read where they lie; the bytes of those done go at
    // the end, at once.
    std::size_t start = 0;
    for (;;) {
      std::size_t end = std::string::npos;
      for (std::size_t at = start + scanned_; at + 1 < pending_.size(); at += 2) {
        if (pending_[at] == 0 && pending_[at + 1] == 0) {
          end = at;
          break;
        }
      }
      if (end == std::string::npos) {
        scanned_ = (pending_.size() - start) & ~std::size_t(1);
        break;
      }
      if (end - start > maxRecordBytes_) {
        onTooLarge();
      } else {
        onRecord(std::string_view(pending_.data() + start, end - start));
      }
      start = end + 2;
      scanned_ = 0;
      recordStart_ = arrived;  // what is left began with this piece
    }
    pending_.erase(0, start);
    begun_ = !pending_.empty();
    return pending_.size() <= maxRecordBytes_;
  }

 private:
  std::size_t maxRecordBytes_;
  unsigned idleLimitMs_;
  unsigned recordDeadlineMs_;
  std::string pending_;
  std::size_t scanned_ = 0;  // even offset up to which `pending_` holds no terminator
  bool begun_ = false;
  Clock::time_point recordStart_;  // when the first byte of `pending_` came
};

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_RECORD_FRAMER_H
