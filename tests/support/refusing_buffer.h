// refusing_buffer.h - a stream buffer that accepts a given number of
// characters and refuses every further one, for the converter's stream
// failure tests and its fuzz target.
#ifndef NOX_TESTS_SUPPORT_REFUSING_BUFFER_H
#define NOX_TESTS_SUPPORT_REFUSING_BUFFER_H

#include <cstddef>
#include <streambuf>
#include <string>

namespace nox::testing {

// Accepts `limit` characters, then refuses every further one. No put area,
// so every character reaches overflow.
class RefusingBuffer : public std::streambuf {
 public:
  explicit RefusingBuffer(std::size_t limit) : limit_(limit) {}
  const std::string& accepted() const { return accepted_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    if (accepted_.size() >= limit_) {
      return traits_type::eof();
    }
    accepted_.push_back(traits_type::to_char_type(c));
    return c;
  }

 private:
  std::size_t limit_;
  std::string accepted_;
};

}  // namespace nox::testing

#endif  // NOX_TESTS_SUPPORT_REFUSING_BUFFER_H
