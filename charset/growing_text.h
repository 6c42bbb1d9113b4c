// growing_text.h - a converted text built up piece by piece: on the stack
// while it is small, then in one heap block that grows at least twofold, so
// that an insertion of any length makes few heap allocations and a short
// one none.
#ifndef NOX_CHARSET_GROWING_TEXT_H
#define NOX_CHARSET_GROWING_TEXT_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

namespace nox::charset {

class GrowingText {
 public:
  // The inline room is left unset: only what was appended is ever read.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
  GrowingText() : data_(inline_) {}
  GrowingText(const GrowingText&) = delete;
  GrowingText& operator=(const GrowingText&) = delete;

  // Room for `count` more bytes at the end, to be written and then taken
  // with commit(). Throws std::bad_alloc when the heap has none; what was
  // appended before stays.
  char* extend(std::size_t count) {
    if (capacity_ - size_ < count) {
      grow(count);
    }
    return data_ + size_;
  }
  void commit(std::size_t count) { size_ += count; }
  // Drops what was appended after the first `size` bytes.
  void truncate(std::size_t size) { size_ = size < size_ ? size : size_; }

  void append(const char* bytes, std::size_t count) {
    std::memcpy(extend(count), bytes, count);
    size_ += count;
  }
  void push(char byte) { append(&byte, 1); }

  std::string_view view() const { return {data_, size_}; }

 private:
  static constexpr std::size_t kInline = 2048;

  void grow(std::size_t count) {
    if (count > kMaxSize - size_) {
      throw std::bad_alloc();
    }
    const std::size_t wanted = size_ + count;
    const std::size_t grown = capacity_ > kMaxSize / 2 ? kMaxSize : 2 * capacity_;
    const std::size_t capacity = grown > wanted ? grown : wanted;
    std::unique_ptr<char[]> block(new char[capacity]);
    std::memcpy(block.get(), data_, size_);
    heap_ = std::move(block);
    data_ = heap_.get();
    capacity_ = capacity;
  }

  static constexpr std::size_t kMaxSize = static_cast<std::size_t>(-1) / 2;
  char inline_[kInline];
  std::unique_ptr<char[]> heap_;
  char* data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInline;
};

}  // namespace nox::charset

#endif  // NOX_CHARSET_GROWING_TEXT_H
