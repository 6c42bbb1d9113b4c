// Stream failures on both targets: a stream buffer that refuses characters
// part-way, and a stream set to throw. The stream must hold exactly what it
// accepted, the converter must carry on without harm, and nothing may leak
// (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <ios>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "OutputStreamConverter.h"
#include "converter_test_support.h"
#include "support/refusing_buffer.h"

namespace {

using nox::testing::WideString;

using nox::testing::RefusingBuffer;

// Long enough that the wide paths take their buffers from the heap.
WideString longWideText() {
  WideString text;
  for (int i = 0; i < 1500; ++i) {
    text += NOX_WIDE("a\u3042\u00e9<\U0001f600");
  }
  return text;
}
std::string longNarrowText() {
  std::string text;
  for (int i = 0; i < 1500; ++i) {
    text += "a\x82\xa0\xe9<\xb6\xde";
  }
  return text;
}

const CharEncoding kAllCharsets[] = {US_ASCII, ISO_8859_1, ISO_2022_JP, UTF_8,
                                     X_SJIS,   BIG5,       EUC_KR,      GB2312};

// What the converter writes into a sound stream: the reference for what a
// refusing one holds.
std::string fullOutput(CharEncoding encoding, const std::string& narrow, const WideString& wide) {
  std::ostringstream stream;
  OutputStreamConverter converter(encoding, &stream);
  converter << narrow.c_str() << wide.c_str() << narrow.c_str() << 42 << endl;
  return stream.str();
}

TEST(StreamFailure, RefusedPartWayKeepsWhatWasAccepted) {
  const std::string narrow = longNarrowText();
  const WideString wide = longWideText();
  for (CharEncoding encoding : kAllCharsets) {
    const std::string full = fullOutput(encoding, narrow, wide);
    // Refusals at the start, inside the first text, inside an escape or a
    // multi-byte character, and at the very end.
    for (std::size_t limit :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4},
          std::size_t{5}, std::size_t{511}, std::size_t{513}, full.size() / 2, full.size() - 1}) {
      RefusingBuffer buffer(limit);
      std::ostream stream(&buffer);
      OutputStreamConverter converter(encoding, &stream);
      converter << narrow.c_str() << wide.c_str() << narrow.c_str() << 42 << endl;
      EXPECT_TRUE(stream.bad()) << encoding << " limit " << limit;
      EXPECT_EQ(buffer.accepted(), full.substr(0, limit)) << encoding << " limit " << limit;
    }
  }
}

TEST(StreamFailure, ThrowingStreamPassesItsExceptionOut) {
  const std::string narrow = longNarrowText();
  const WideString wide = longWideText();
  for (CharEncoding encoding : kAllCharsets) {
    const std::string full = fullOutput(encoding, narrow, wide);
    for (std::size_t limit : {std::size_t{0}, std::size_t{3}, std::size_t{700}, full.size() / 2}) {
      RefusingBuffer buffer(limit);
      std::ostream stream(&buffer);
      stream.exceptions(std::ios_base::badbit);
      OutputStreamConverter converter(encoding, &stream);
      bool thrown = false;
      try {
        converter << narrow.c_str() << wide.c_str() << narrow.c_str() << 42 << endl;
      } catch (const std::ios_base::failure&) {
        thrown = true;
      }
      EXPECT_TRUE(thrown) << encoding << " limit " << limit;
      EXPECT_EQ(buffer.accepted(), full.substr(0, limit)) << encoding << " limit " << limit;

      // The converter stays usable once the caller mends the stream.
      stream.exceptions(std::ios_base::goodbit);
      stream.clear();
      converter << "x";
    }
  }
}

TEST(StreamFailure, RefusedEscapeIsWrittenAgainOnceTheStreamIsMended) {
  // The stream is already failed, so it takes neither the escape nor the
  // character; the next character after clear() must bring its own escape.
  const struct {
    const char* before;  // written while the stream is sound
    const char* refused;
    const char* after;  // written once the stream is mended
    std::string expected;
  } cases[] = {
      {"a", "\x88\x9f", "\x88\xa0", "a\x1b$B\x30\x22"},
      {"\x88\x9f", "a", "b", "\x1b$B\x30\x21\x1b(Jb"},
  };
  for (const auto& c : cases) {
    std::ostringstream stream;
    OutputStreamConverter converter(ISO_2022_JP, &stream);
    converter << c.before;
    stream.setstate(std::ios_base::badbit);
    converter << c.refused;
    stream.clear();
    converter << c.after;
    EXPECT_EQ(stream.str(), c.expected) << c.refused;
  }
}

TEST(StreamFailure, ThrowingWideInsertionsAlone) {
  // Each wide path on its own, so that the exception leaves while the
  // conversion buffer is held.
  const WideString wide = longWideText();
  for (CharEncoding encoding : kAllCharsets) {
    RefusingBuffer buffer(10);
    std::ostream stream(&buffer);
    stream.exceptions(std::ios_base::badbit);
    OutputStreamConverter converter(encoding, &stream);
    EXPECT_THROW(converter << wide.c_str(), std::ios_base::failure) << encoding;
  }
}

}  // namespace
