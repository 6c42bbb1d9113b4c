// test_record.h - records for the outputs' tests, given in UTF-8: the record
// keeps its text as the UTF-16LE bytes that a client sends, and its view
// reads them where they lie, as the server's parse does.
#ifndef NOX_TESTS_LOGSERVER_TEST_RECORD_H
#define NOX_TESTS_LOGSERVER_TEST_RECORD_H

#include <string>

#include "log_record.h"
#include "platform/unicode.h"

namespace nox::logserver::testing {

// The UTF-16LE bytes of UTF-8 `text`; each ill-formed part becomes U+FFFD.
inline std::string utf16leOf(const std::string& text) {
  namespace unicode = platform::unicode;
  std::string bytes;
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  auto put = [&bytes](char32_t unit) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  };
  while (at < end) {
    const unicode::Utf8Step step = unicode::decodeUtf8(at, end);
    at += step.bytes;
    if (step.character < 0x10000) {
      put(step.character);
    } else {
      put(unicode::highSurrogateOf(step.character));
      put(unicode::lowSurrogateOf(step.character));
    }
  }
  return bytes;
}

class TestRecord {
 public:
  TestRecord() = default;
  TestRecord(const TestRecord& other) { *this = other; }
  TestRecord& operator=(const TestRecord& other) {
    view = other.view;
    source_ = other.source_;
    message_ = other.message_;
    view.source = Utf16Text(source_);
    view.message = Utf16Text(message_);
    return *this;
  }

  void setSource(const std::string& utf8) {
    source_ = utf16leOf(utf8);
    view.source = Utf16Text(source_);
  }
  void setMessage(const std::string& utf8) {
    message_ = utf16leOf(utf8);
    view.message = Utf16Text(message_);
  }
  // The numbers are set in `view` itself; its text through the setters.
  RecordView view;

 private:
  std::string source_;
  std::string message_;
};

}  // namespace nox::logserver::testing

#endif  // NOX_TESTS_LOGSERVER_TEST_RECORD_H
