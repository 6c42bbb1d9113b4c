// nox_converter.cpp - the C interface's converter: an OutputStreamConverter
// over a stream whose buffer hands the bytes to the caller's sink, or keeps
// them in a block of nox's heap that the caller takes.
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "capi/nox.h"
#include "charset/OutputStreamConverter.h"
#include "platform/heap.h"

namespace {

// The stream buffer under a C converter. A failure is kept (failure()), so
// that the C frame reports it and the converter refuses all later writes:
// output with a hole in it (a lost escape sequence, say) must not go on.
class OutputBuffer : public std::streambuf {
 public:
  int failure() const { return failure_; }

 protected:
  void fail(int code) {
    if (failure_ == NOX_OK) {
      failure_ = code;
    }
  }

 private:
  int failure_ = NOX_OK;
};

// Hands the bytes to the sink in pieces of up to kPiece, and at every sync
// (the converter's flush and end of line).
class SinkBuffer final : public OutputBuffer {
 public:
  SinkBuffer(nox_sink sink, void* user) : sink_(sink), user_(user) {
    setp(piece_, piece_ + kPiece);
  }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) {
      return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  static constexpr std::size_t kPiece = 4096;

  bool drain() {
    if (failure() != NOX_OK) {
      return false;
    }
    const std::size_t waiting = static_cast<std::size_t>(pptr() - pbase());
    setp(piece_, piece_ + kPiece);
    if (waiting != 0 && sink_(piece_, waiting, user_) != waiting) {
      fail(NOX_SINK_FAILED);
      return false;
    }
    return true;
  }

  nox_sink sink_;
  void* user_;
  char piece_[kPiece];
};

// Keeps every byte in one block of nox's heap, doubled as it fills; the
// block always has room for the zero byte that take() puts after the bytes.
class GrowingBuffer final : public OutputBuffer {
 public:
  GrowingBuffer() = default;
  ~GrowingBuffer() override { nox::platform::heapRelease(block_); }
  GrowingBuffer(const GrowingBuffer&) = delete;
  GrowingBuffer& operator=(const GrowingBuffer&) = delete;

  // The bytes so far, with a zero byte after them; the buffer starts anew.
  char* take(std::size_t& length) {
    length = used();
    if (block_ == nullptr && !grow(1)) {
      return nullptr;
    }
    char* taken = block_;
    taken[length] = '\0';
    block_ = nullptr;
    setp(nullptr, nullptr);
    return taken;
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    if (!grow(used() + 2)) {
      return traits_type::eof();
    }
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    const std::size_t n = static_cast<std::size_t>(count);
    if (static_cast<std::size_t>(epptr() - pptr()) < n && !grow(used() + n + 1)) {
      return 0;
    }
    std::memcpy(pptr(), bytes, n);
    advance(n);
    return count;
  }

 private:
  static constexpr std::size_t kFirstBlock = 256;

  std::size_t used() const { return static_cast<std::size_t>(pptr() - pbase()); }

  // Room for `needed` bytes in all, one of them kept for take()'s zero.
  bool grow(std::size_t needed) {
    if (failure() != NOX_OK) {
      return false;
    }
    const std::size_t size = used();
    std::size_t capacity = capacity_ != 0 && block_ != nullptr ? capacity_ : kFirstBlock;
    while (capacity < needed) {
      if (capacity > static_cast<std::size_t>(-1) / 2) {
        fail(NOX_NO_MEMORY);
        return false;
      }
      capacity *= 2;
    }
    if (block_ != nullptr && capacity == capacity_) {
      return true;
    }
    char* grown = static_cast<char*>(nox::platform::heapAllocate(capacity));
    if (grown == nullptr) {
      fail(NOX_NO_MEMORY);
      return false;
    }
    if (size != 0) {
      std::memcpy(grown, block_, size);
    }
    nox::platform::heapRelease(block_);
    block_ = grown;
    capacity_ = capacity;
    // The put area stops one byte short of the block: take()'s zero.
    setp(block_, block_ + capacity - 1);
    advance(size);
    return true;
  }

  // pbump takes an int: larger counts go in steps.
  void advance(std::size_t count) {
    while (count > static_cast<std::size_t>(INT_MAX)) {
      pbump(INT_MAX);
      count -= static_cast<std::size_t>(INT_MAX);
    }
    pbump(static_cast<int>(count));
  }

  char* block_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace

struct nox_converter {
  nox_converter(const char* charset, nox_sink sinkFunction, void* user)
      : sink(sinkFunction != nullptr ? new SinkBuffer(sinkFunction, user) : nullptr),
        buffer(sinkFunction == nullptr ? new GrowingBuffer() : nullptr),
        stream(output()),
        converter(charset, &stream) {}

  OutputBuffer* output() const {
    return sink != nullptr ? static_cast<OutputBuffer*>(sink.get()) : buffer.get();
  }
  int failure() const { return output()->failure(); }

  // Declared before the stream, which is made over one of them.
  std::unique_ptr<SinkBuffer> sink;
  std::unique_ptr<GrowingBuffer> buffer;
  std::ostream stream;
  OutputStreamConverter converter;
  int thrown = NOX_OK;  // NOX_NO_MEMORY once std::bad_alloc left the converter
};

namespace {

nox_converter* create(const char* charset, nox_sink sink, void* user) {
  try {
    return new nox_converter(charset, sink, user);
  } catch (...) {
    // Only std::bad_alloc: of the converter, its buffer or the stream.
    return nullptr;
  }
}

// Runs one operation of a converter that has not failed, and reports how it
// went: the first failure stays the converter's answer from then on.
template <typename Operation>
int run(nox_converter* converter, Operation operation) {
  if (converter == nullptr) {
    return NOX_BAD_ARGUMENT;
  }
  if (converter->thrown != NOX_OK) {
    return converter->thrown;
  }
  if (converter->failure() != NOX_OK) {
    return converter->failure();
  }
  try {
    operation(converter->converter);
  } catch (...) {
    // The converter throws nothing but std::bad_alloc; the stream's own
    // exceptions are off.
    converter->thrown = NOX_NO_MEMORY;
    return NOX_NO_MEMORY;
  }
  return converter->failure();
}

}  // namespace

extern "C" {

nox_converter* NOX_CALL nox_converter_create(const char* charset, nox_sink sink, void* user) {
  return sink != nullptr ? create(charset, sink, user) : nullptr;
}

nox_converter* NOX_CALL nox_converter_create_buffer(const char* charset) {
  return create(charset, nullptr, nullptr);
}

int NOX_CALL nox_converter_write(nox_converter* converter, const char* text, size_t length) {
  if (text == nullptr && length != 0 && length != NOX_TERMINATED) {
    return NOX_BAD_ARGUMENT;
  }
  return run(converter, [&](OutputStreamConverter& c) {
    if (text == nullptr) {
      return;
    }
    if (length == NOX_TERMINATED) {
      c << text;
    } else {
      c << std::string_view(text, length);
    }
  });
}

int NOX_CALL nox_converter_write_utf16(nox_converter* converter, const nox_utf16* text,
                                       size_t length) {
  if (text == nullptr && length != 0 && length != NOX_TERMINATED) {
    return NOX_BAD_ARGUMENT;
  }
  static_assert(sizeof(nox_utf16) == sizeof(nox::WideChar), "one UTF-16 unit");
  // The caller's units, read as the converter's own unit type.
  const auto* wide = reinterpret_cast<const nox::WideChar*>(text);
  return run(converter, [&](OutputStreamConverter& c) {
    if (wide == nullptr) {
      return;
    }
    if (length == NOX_TERMINATED) {
      c << wide;
    } else {
      c << std::basic_string_view<nox::WideChar>(wide, length);
    }
  });
}

int NOX_CALL nox_converter_write_int(nox_converter* converter, int value) {
  return run(converter, [&](OutputStreamConverter& c) { c << value; });
}

int NOX_CALL nox_converter_end_line(nox_converter* converter) {
  return run(converter, [](OutputStreamConverter& c) { endl(c); });
}

int NOX_CALL nox_converter_flush(nox_converter* converter) {
  return run(converter, [](OutputStreamConverter& c) { c.flush(); });
}

int NOX_CALL nox_converter_set_unmappable(nox_converter* converter, int choice) {
  if (converter == nullptr ||
      (choice != NOX_UNMAPPABLE_QUESTION_MARK && choice != NOX_UNMAPPABLE_CHARACTER_REFERENCE)) {
    return NOX_BAD_ARGUMENT;
  }
  converter->converter.setUnmappable(static_cast<OutputStreamConverter::Unmappable>(choice));
  return NOX_OK;
}

int NOX_CALL nox_converter_get_unmappable(const nox_converter* converter) {
  return converter != nullptr ? static_cast<int>(converter->converter.getUnmappable())
                              : NOX_BAD_ARGUMENT;
}

size_t NOX_CALL nox_converter_unmappable_count(const nox_converter* converter) {
  return converter != nullptr ? converter->converter.getUnmappableCount() : 0;
}

void NOX_CALL nox_converter_reset_unmappable_count(nox_converter* converter) {
  if (converter != nullptr) {
    converter->converter.resetUnmappableCount();
  }
}

const char* NOX_CALL nox_converter_charset(const nox_converter* converter) {
  return OutputStreamConverter::getCharEncodingName(
      converter != nullptr ? converter->converter.getCharEncoding() : US_ASCII);
}

char* NOX_CALL nox_converter_take(nox_converter* converter, size_t* length) {
  std::size_t taken = 0;
  char* bytes = nullptr;
  if (converter != nullptr && converter->buffer != nullptr && converter->thrown == NOX_OK &&
      converter->failure() == NOX_OK) {
    bytes = converter->buffer->take(taken);
  }
  if (length != nullptr) {
    *length = bytes != nullptr ? taken : 0;
  }
  return bytes;
}

void NOX_CALL nox_converter_release(nox_converter* converter) {
  if (converter == nullptr) {
    return;
  }
  if (converter->sink != nullptr) {
    converter->sink->pubsync();
  }
  delete converter;
}

}  // extern "C"
