// converter_test_support.h - what the charset suites share: writing through a
// converter into a string, and knowing which ANSI code page the run has.
#ifndef NOX_TESTS_CHARSET_CONVERTER_TEST_SUPPORT_H
#define NOX_TESTS_CHARSET_CONVERTER_TEST_SUPPORT_H

#include <cstdlib>
#include <sstream>
#include <string>

#include "OutputStreamConverter.h"

namespace nox::testing {

using WideString = std::basic_string<WideChar>;

// The run's ANSI code page: 932 under the Japanese locale, 1252 otherwise.
inline bool japaneseRun() {
  const char* locale = std::getenv("NOX_TEST_LOCALE");
  return locale != nullptr && std::string(locale) == "ja";
}

// The bytes one narrow insertion writes on a fresh converter.
inline std::string narrowOut(CharEncoding encoding, const std::string& text) {
  std::ostringstream stream;
  OutputStreamConverter converter(encoding, &stream);
  converter << text.c_str();
  return stream.str();
}

// The bytes one wide insertion writes on a fresh converter.
inline std::string wideOut(CharEncoding encoding, const WideString& text) {
  std::ostringstream stream;
  OutputStreamConverter converter(encoding, &stream);
  converter << text.c_str();
  return stream.str();
}

// A stream buffer that keeps what it gets and counts flushes.
class CountingBuffer : public std::stringbuf {
 public:
  int syncs = 0;

 protected:
  int sync() override {
    ++syncs;
    return std::stringbuf::sync();
  }
};

}  // namespace nox::testing

#endif  // NOX_TESTS_CHARSET_CONVERTER_TEST_SUPPORT_H
