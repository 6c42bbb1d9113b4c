// byte_writer.h - collects converted bytes and hands them to the wrapped
// stream in blocks, so that a conversion costs one stream call per block
// instead of one per byte.
#ifndef NOX_CHARSET_BYTE_WRITER_H
#define NOX_CHARSET_BYTE_WRITER_H

#include <cstddef>
#include <ostream>

namespace nox::charset {

class ByteWriter {
 public:
  // The block is left unset: only the bytes put into it are ever read.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
  explicit ByteWriter(std::ostream& stream) : stream_(stream) {}
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  void put(unsigned char byte) {
    if (used_ == kBlock) {
      drain();
    }
    block_[used_++] = static_cast<char>(byte);
  }

  void put(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      put(static_cast<unsigned char>(bytes[i]));
    }
  }

  // For encoders that write several bytes at a time: the free room at the
  // end of the block, written through cursor() and then taken with
  // advance().
  std::size_t room() const { return kBlock - used_; }
  unsigned char* cursor() { return reinterpret_cast<unsigned char*>(block_) + used_; }
  void advance(std::size_t bytes) { used_ += bytes; }

  // Hands the collected bytes to the stream. Called before anything else is
  // written to the stream and at the end of a conversion; never from a
  // destructor, so that a throwing stream throws out of the conversion and
  // not during unwinding.
  void drain() {
    if (used_ == 0) {
      return;
    }
    const std::size_t count = used_;
    used_ = 0;
    stream_.write(block_, static_cast<std::streamsize>(count));
  }

 private:
  static constexpr std::size_t kBlock = 512;
  std::ostream& stream_;
  std::size_t used_ = 0;
  char block_[kBlock];
};

}  // namespace nox::charset

#endif  // NOX_CHARSET_BYTE_WRITER_H
