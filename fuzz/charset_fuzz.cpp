// charset_fuzz - arbitrary narrow and wide text through every charset of
// OutputStreamConverter, with the output's invariants checked:
//   - utf-8 output is well-formed UTF-8;
//   - iso-2022-jp output is read by a WHATWG-conformant decoder without error;
//   - us-ascii (and values outside the table) gives only bytes 01 to 7F;
//   - the 8-bit row gives narrow text back byte for byte where the ANSI
//     code page is the charset's own;
//   - no charset writes a zero byte.
// Each text sits in a heap block of exactly its size, so that the address
// sanitizer catches any read past its terminator.
//
// The same texts written into a stream that refuses part-way must leave it
// holding exactly the start of the sound output.
//
// Input layout: byte 0 picks the charset (value 0 to 9), bit 2 of byte 1
// makes the texts wide, bit 3 adds the refusing run (refusing after 7 times
// the top four bits of byte 1 bytes); the rest is the texts, split at zero bytes (narrow)
// or zero units (wide), with an endl after a text whose last byte is odd.
// The ANSI code page is fixed for a process: NOX_ANSI_CODEPAGE, 932 unless
// set (the test command replays the corpus under several).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "OutputStreamConverter.h"
#include "charset/charset_table.h"
#include "iso_2022_jp_check.h"
#include "platform/code_page.h"
#include "tests/support/refusing_buffer.h"

namespace {

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "invariant broken: %s: %s\n", what, detail.c_str());
  std::abort();
}

template <typename Unit>
std::unique_ptr<Unit[]> exactCopy(const std::vector<Unit>& units) {
  std::unique_ptr<Unit[]> copy(new Unit[units.size() + 1]);
  for (std::size_t i = 0; i < units.size(); ++i) {
    copy[i] = units[i];
  }
  copy[units.size()] = 0;
  return copy;
}

}  // namespace

// The checkers must tell bad streams from good ones, or the invariants
// above hold for nothing.
void checkTheCheckers() {
  const char* const goodJis[] = {"", "abc\n", "\x1b$B$\"\x1b(Ja", "a\x1b$B0!0\"", "\x1b(J\\~"};
  const char* const badJis[] = {"\x1b$B\x1b(Ja", "\x1b$B0",       "\x1bX", "\x0e",
                                "a\x80",         "\x1b$B0\x1b(J", "\x1b(", "\x1b$B0\x7f"};
  for (const char* good : goodJis) {
    if (!nox::fuzz::iso2022JpDecodeError(good).empty()) {
      fail("checker refuses", good);
    }
  }
  for (const char* bad : badJis) {
    if (nox::fuzz::iso2022JpDecodeError(bad).empty()) {
      fail("checker accepts", bad);
    }
  }
  const char* const badUtf8[] = {"\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                 "\xe3\x81", "\x80",         "\xff"};
  if (!nox::fuzz::utf8Error("a\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80").empty()) {
    fail("checker refuses", "utf-8");
  }
  for (const char* bad : badUtf8) {
    if (nox::fuzz::utf8Error(bad).empty()) {
      fail("checker accepts", bad);
    }
  }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("NOX_ANSI_CODEPAGE", "932", 0);
  checkTheCheckers();
  return 0;
}

namespace {

// Writes the texts of the input from `at` to `end` through a converter
// into `stream`; returns what the narrow texts held, line feeds of endl
// included.
std::string writeTexts(CharEncoding encoding, bool wide, const std::uint8_t* at,
                       const std::uint8_t* end, std::ostream& stream) {
  OutputStreamConverter converter(encoding, &stream);
  std::string narrowInput;
  while (at < end) {
    if (wide) {
      std::vector<nox::WideChar> units;
      while (at + 1 < end) {
        const auto unit = static_cast<nox::WideChar>(at[0] | at[1] << 8);
        at += 2;
        if (unit == 0) {
          break;
        }
        units.push_back(unit);
      }
      if (at + 1 == end) {
        ++at;  // an odd byte at the end is no unit
      }
      auto text = exactCopy(units);
      converter << text.get();
      if (!units.empty() && (units.back() & 1)) {
        converter << endl;
      }
    } else {
      std::vector<char> bytes;
      while (at < end && *at != 0) {
        bytes.push_back(static_cast<char>(*at++));
      }
      if (at < end) {
        ++at;  // the zero that ends this text
      }
      auto text = exactCopy(bytes);
      converter << text.get();
      narrowInput.append(bytes.begin(), bytes.end());
      if (!bytes.empty() && (bytes.back() & 1)) {
        converter << endl;
        narrowInput += '\n';
      }
    }
  }
  return narrowInput;
}

using nox::testing::RefusingBuffer;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const int value = data[0] % 10;
  const auto encoding = static_cast<CharEncoding>(value);
  const bool wide = (data[1] & 4) != 0;

  std::ostringstream stream;
  const std::string narrowInput = writeTexts(encoding, wide, data + 2, data + size, stream);

  // A stream that refuses part-way holds exactly the start of what a sound
  // one gets, however the converter carries on after the refusal.
  if ((data[1] & 8) != 0) {
    const std::size_t limit = static_cast<std::size_t>(data[1] >> 4) * 7;
    RefusingBuffer buffer(limit);
    std::ostream refusing(&buffer);
    writeTexts(encoding, wide, data + 2, data + size, refusing);
    if (buffer.accepted() != stream.str().substr(0, limit)) {
      fail("refusing stream", "holds other bytes than the start of the output");
    }
  }

  const std::string out = stream.str();
  if (out.find('\0') != std::string::npos) {
    fail("zero byte written", std::to_string(value));
  }
  switch (value) {
    case UTF_8: {
      const std::string error = nox::fuzz::utf8Error(out);
      if (!error.empty()) {
        fail("utf-8", error);
      }
      break;
    }
    case ISO_2022_JP: {
      const std::string error = nox::fuzz::iso2022JpDecodeError(out);
      if (!error.empty()) {
        fail("iso-2022-jp", error);
      }
      break;
    }
    case ISO_8859_1:
    case X_SJIS:
    case BIG5:
    case EUC_KR:
    case GB2312:
      // Narrow text passes byte for byte where the ANSI code page is the
      // charset's own; elsewhere it is converted.
      if (!wide &&
          nox::charset::charsetFacts(static_cast<CharEncoding>(value)).codePage ==
              nox::platform::ansiCodePage() &&
          out != narrowInput) {
        fail("8-bit row", "narrow text changed");
      }
      break;
    default:
      for (char c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) {
          fail("us-ascii", "byte above 7F");
        }
      }
      break;
  }
  return 0;
}
