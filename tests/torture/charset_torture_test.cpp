// charset_torture_test.cpp - one insertion per charset, narrow and wide, with
// every fault point failing in turn. An insertion returns (a conversion that
// failed writes nothing, a refused write shows in the stream's state) or lets
// std::bad_alloc leave; the texts are long enough to need heap room.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "OutputStreamConverter.h"
#include "capi/nox.h"
#include "torture/torture.h"

namespace nox {
namespace {

using testing::Ending;

struct Insertion {
  CharEncoding encoding;
  bool wide;
  bool references;  // characters that the charset lacks as "&#N;"
};

void PrintTo(const Insertion& insertion, std::ostream* out) {
  *out << OutputStreamConverter::getCharEncodingName(insertion.encoding)
       << (insertion.wide ? " wide" : " narrow") << (insertion.references ? " references" : "");
}

class CharsetTorture : public ::testing::TestWithParam<Insertion> {};

// Markup, Latin-1, kanji and half-width katakana with a sound mark, repeated
// beyond the converters' stack room.
std::basic_string<WideChar> wideText() {
  const WideChar piece[] = {'<', 'b', '>', 0xE9, 0x65E5, 0x672C, 0xFF76, 0xFF9E, ' ', 0};
  std::basic_string<WideChar> text;
  while (text.size() < 3000) {
    text += piece;
  }
  return text;
}

// Narrow text as the converter reads it: Shift_JIS for iso-2022-jp, the ANSI
// code page (1252 in these runs) otherwise.
std::string narrowText(CharEncoding encoding) {
  const char* piece = encoding == ISO_2022_JP ? "<b>\x93\xfa\x96\x7b\xb6\xde " : "<b>caf\xE9 ";
  std::string text;
  while (text.size() < 3000) {
    text += piece;
  }
  return text;
}

TEST_P(CharsetTorture, EveryFaultEndsInADocumentedWay) {
  const Insertion& p = GetParam();
  const std::basic_string<WideChar> wide = wideText();
  const std::string narrow = narrowText(p.encoding);
  auto run = [&]() {
    std::ostringstream stream;
    OutputStreamConverter converter(p.encoding, &stream);
    if (p.references) {
      converter.setUnmappable(OutputStreamConverter::Unmappable::CHARACTER_REFERENCE);
    }
    {
      const testing::FaultScope faults;
      if (p.wide) {
        converter << wide.c_str();
      } else {
        converter << narrow.c_str();
      }
    }
    return stream.str().empty() || !stream ? Ending::code : Ending::success;
  };
  const std::string name = std::string("insertion ") +
                           OutputStreamConverter::getCharEncodingName(p.encoding) +
                           (p.wide ? " wide" : " narrow") + (p.references ? " references" : "");
  const testing::TortureSize size = testing::torture(name, run, [](Ending) {});
#if !defined(_WIN32)
  // Under Windows an insertion that needs no code page call allocates only
  // inside the C++ runtime DLL, out of the program's reach: no point at all.
  EXPECT_GT(size.points, 0u);
#else
  (void)size;
#endif
}

std::vector<Insertion> allInsertions() {
  std::vector<Insertion> all;
  for (int value = 1; value <= 8; ++value) {
    all.push_back({CharEncoding(value), false, false});
    all.push_back({CharEncoding(value), true, false});
    // Narrow text with references takes the wide path once widened.
    all.push_back({CharEncoding(value), true, true});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Charsets, CharsetTorture, ::testing::ValuesIn(allInsertions()),
                         [](const ::testing::TestParamInfo<Insertion>& param) {
                           return std::to_string(static_cast<int>(param.param.encoding)) +
                                  (param.param.wide ? "_wide" : "_narrow") +
                                  (param.param.references ? "_references" : "");
                         });

// The C converter (nox.h) from its creation to its release, into its own
// buffer and into a sink: every fault ends in a null converter, a documented
// code (NOX_NO_MEMORY, from then on for every write) or a null take; no
// exception leaves the C interface, and nothing is left allocated (the
// leak checks at exit).
struct CConverterRun {
  CharEncoding encoding;
  bool sink;
};

void PrintTo(const CConverterRun& run, std::ostream* out) {
  *out << OutputStreamConverter::getCharEncodingName(run.encoding)
       << (run.sink ? " sink" : " buffer");
}

class CConverterTorture : public ::testing::TestWithParam<CConverterRun> {};

std::size_t NOX_CALL appendTo(const char* bytes, std::size_t length, void* user) {
  static_cast<std::string*>(user)->append(bytes, length);
  return length;
}

TEST_P(CConverterTorture, EveryFaultEndsInADocumentedWay) {
  const CConverterRun& p = GetParam();
  const std::basic_string<WideChar> wide = wideText();
  const std::string narrow = narrowText(p.encoding);
  const char* charset = OutputStreamConverter::getCharEncodingName(p.encoding);
  std::string sunk;
  auto run = [&]() {
    sunk.clear();
    int failure = NOX_OK;
    bool whole = true;
    {
      const testing::FaultScope faults;
      nox_converter* c = p.sink ? nox_converter_create(charset, &appendTo, &sunk)
                                : nox_converter_create_buffer(charset);
      if (c == nullptr) {
        return Ending::code;
      }
      const int results[] = {
          nox_converter_write_utf16(c, reinterpret_cast<const nox_utf16*>(wide.data()),
                                    wide.size()),
          nox_converter_write(c, narrow.data(), narrow.size()),
          nox_converter_write_int(c, -42),
          nox_converter_end_line(c),
      };
      for (int result : results) {
        EXPECT_TRUE(result == NOX_OK || result == NOX_NO_MEMORY) << result;
        // The first failure is every later call's answer.
        EXPECT_TRUE(failure == NOX_OK || result == failure) << result;
        if (result != NOX_OK) {
          failure = result;
        }
      }
      if (!p.sink) {
        std::size_t length = 0;
        char* bytes = nox_converter_take(c, &length);
        whole = bytes != nullptr && length > 0;
        EXPECT_TRUE(bytes != nullptr || failure != NOX_OK || length == 0);
        nox_free(bytes);
      }
      nox_converter_release(c);
    }
    return failure == NOX_OK && whole ? Ending::success : Ending::code;
  };
  const std::string name = std::string("C converter ") + charset + (p.sink ? " sink" : " buffer");
  const testing::TortureSize size = testing::torture(name, run, [](Ending ending) {
    EXPECT_NE(ending, Ending::badAlloc) << "an exception left the C interface";
  });
  EXPECT_GT(size.points, 0u);
}

std::vector<CConverterRun> allCConverterRuns() {
  std::vector<CConverterRun> all;
  for (int value = 1; value <= 8; ++value) {
    all.push_back({CharEncoding(value), false});
    all.push_back({CharEncoding(value), true});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Charsets, CConverterTorture, ::testing::ValuesIn(allCConverterRuns()),
                         [](const ::testing::TestParamInfo<CConverterRun>& param) {
                           return std::to_string(static_cast<int>(param.param.encoding)) +
                                  (param.param.sink ? "_sink" : "_buffer");
                         });

}  // namespace
}  // namespace nox
