// charset_fuzz - arbitrary narrow and wide text through every charset of
// OutputStreamConverter, zero-terminated or as views, with either choice for
// unmappable characters, and the output's invariants checked:
//   - utf-8 output is well-formed UTF-8;
//   - iso-2022-jp output is read by a WHATWG-conformant decoder without error;
//   - us-ascii (and values outside the table) gives only bytes 00 to 7F;
//   - the 8-bit row gives narrow text back byte for byte where the ANSI
//     code page is the charset's own;
//   - no charset writes a zero byte for a text that holds none;
//   - the unmappable count is the same whichever the choice, and the
//     choice changes nothing in utf-8;
//   - for wide text in us-ascii and the 8-bit row, the references written
//     ("&#" more than with "?") are the count less the lone surrogates,
//     which stay "?";
//   - a view into the middle of a buffer writes what an owned copy of its
//     text writes, and the converter reads nothing outside the view;
//   - a stream that refuses part-way holds exactly the start of the sound
//     output.
// Each zero-terminated text sits in a heap block of exactly its size, and
// around each view the rest of its buffer is poisoned for the address
// sanitizer while the view is written, so that any read past a text's end
// is caught.
//
// Input layout: byte 0 picks the charset (value 0 to 9). Byte 1: bit 0
// chooses references, bit 1 views, bit 2 wide texts, bit 3 adds the
// refusing run (refusing after 7 times the top four bits bytes). The rest
// is the texts: zero-terminated, split at zero bytes (narrow) or zero units
// (wide); views, each a length byte (bytes or units) and that much text,
// zeros included. An endl follows a text whose last byte or unit is odd.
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
#include <string_view>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define NOX_FUZZ_POISON(at, bytes) __asan_poison_memory_region((at), (bytes))
#define NOX_FUZZ_UNPOISON(at, bytes) __asan_unpoison_memory_region((at), (bytes))
#endif
#endif
#if !defined(NOX_FUZZ_POISON)
#define NOX_FUZZ_POISON(at, bytes) ((void)(at), (void)(bytes))
#define NOX_FUZZ_UNPOISON(at, bytes) ((void)(at), (void)(bytes))
#endif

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
std::unique_ptr<Unit[]> exactCopy(std::basic_string_view<Unit> units) {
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

using nox::testing::RefusingBuffer;
using Unmappable = OutputStreamConverter::Unmappable;

// How a run hands the texts to the converter.
enum class Form {
  terminated,  // a zero-terminated copy of exactly its size
  view,        // a view into the buffer of all texts, the rest poisoned
  owned,       // a view of a std::basic_string of its own
};

// The texts of one input, all in one buffer of units (bytes or UTF-16
// units), each as an offset and a length into it.
template <typename Unit>
struct Texts {
  std::vector<Unit> buffer;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  bool anyZero = false;

  std::basic_string_view<Unit> text(std::size_t i) const {
    return {buffer.data() + spans[i].first, spans[i].second};
  }
};

template <typename Unit>
Unit unitAt(const std::uint8_t* at) {
  if constexpr (sizeof(Unit) == 1) {
    return static_cast<Unit>(*at);
  } else {
    return static_cast<Unit>(at[0] | at[1] << 8);
  }
}

template <typename Unit>
Texts<Unit> readTexts(bool views, const std::uint8_t* at, const std::uint8_t* end) {
  Texts<Unit> texts;
  const std::size_t width = sizeof(Unit);
  while (at < end) {
    std::size_t wanted = views ? *at++ : static_cast<std::size_t>(-1);
    const std::size_t start = texts.buffer.size();
    while (wanted > 0 && static_cast<std::size_t>(end - at) >= width) {
      const Unit unit = unitAt<Unit>(at);
      at += width;
      if (unit == 0 && !views) {
        break;
      }
      texts.anyZero = texts.anyZero || unit == 0;
      texts.buffer.push_back(unit);
      --wanted;
    }
    if (static_cast<std::size_t>(end - at) < width && wanted > 0) {
      at = end;  // an odd byte at the end is no unit
    }
    texts.spans.emplace_back(start, texts.buffer.size() - start);
  }
  return texts;
}

// Writes one text in `form`; for a view, the rest of the buffer is out of
// bounds while the converter reads it.
template <typename Unit>
void writeText(OutputStreamConverter& converter, const Texts<Unit>& texts, std::size_t i,
               Form form) {
  const std::basic_string_view<Unit> text = texts.text(i);
  switch (form) {
    case Form::terminated: {
      auto copy = exactCopy(text);
      converter << copy.get();
      break;
    }
    case Form::owned: {
      const std::basic_string<Unit> copy(text);
      converter << std::basic_string_view<Unit>(copy);
      break;
    }
    case Form::view: {
      const Unit* begin = texts.buffer.data();
      const Unit* end = begin + texts.buffer.size();
      const std::size_t before = texts.spans[i].first * sizeof(Unit);
      const std::size_t after = static_cast<std::size_t>(end - (text.data() + text.size()));
      NOX_FUZZ_POISON(begin, before);
      NOX_FUZZ_POISON(text.data() + text.size(), after * sizeof(Unit));
      converter << text;
      NOX_FUZZ_UNPOISON(begin, before);
      NOX_FUZZ_UNPOISON(text.data() + text.size(), after * sizeof(Unit));
      break;
    }
  }
}

struct Written {
  std::string narrowInput;  // what the narrow texts held, line feeds of endl included
  std::size_t unmappable = 0;
};

template <typename Unit>
Written writeTexts(CharEncoding encoding, Unmappable choice, const Texts<Unit>& texts, Form form,
                   std::ostream& stream) {
  OutputStreamConverter converter(encoding, &stream);
  converter.setUnmappable(choice);
  Written written;
  for (std::size_t i = 0; i < texts.spans.size(); ++i) {
    const std::basic_string_view<Unit> text = texts.text(i);
    writeText(converter, texts, i, form);
    const bool lineEnd = !text.empty() && (text.back() & 1);
    if (lineEnd) {
      converter << endl;
    }
    if constexpr (sizeof(Unit) == 1) {
      written.narrowInput.append(text.data(), text.size());
      written.narrowInput += lineEnd ? "\n" : "";
    }
  }
  written.unmappable = converter.getUnmappableCount();
  return written;
}

std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The UTF-16 units of the texts that are surrogates without their other half.
std::size_t loneSurrogates(const Texts<nox::WideChar>& texts) {
  std::size_t lone = 0;
  for (std::size_t i = 0; i < texts.spans.size(); ++i) {
    const auto text = texts.text(i);
    for (std::size_t at = 0; at < text.size(); ++at) {
      const unsigned unit = text[at];
      const bool high = unit >= 0xD800 && unit <= 0xDBFF;
      if (high && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
        ++at;
      } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        ++lone;
      }
    }
  }
  return lone;
}

bool rowCharset(int value) {
  return value == ISO_8859_1 || value == X_SJIS || value == BIG5 || value == EUC_KR ||
         value == GB2312;
}

void checkOutput(int value, bool wide, const std::string& out, const std::string& narrowInput) {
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
}

template <typename Unit>
void fuzzTexts(int value, std::uint8_t flags, const Texts<Unit>& texts) {
  const auto encoding = static_cast<CharEncoding>(value);
  const bool wide = sizeof(Unit) != 1;
  const Unmappable choice =
      (flags & 1) != 0 ? Unmappable::CHARACTER_REFERENCE : Unmappable::QUESTION_MARK;
  const Form form = (flags & 2) != 0 ? Form::view : Form::terminated;

  std::ostringstream stream;
  const Written written = writeTexts(encoding, choice, texts, form, stream);
  const std::string out = stream.str();

  if (!texts.anyZero && out.find('\0') != std::string::npos) {
    fail("zero byte written", std::to_string(value));
  }
  checkOutput(value, wide, out, written.narrowInput);

  // The other choice: the same count, and references only in the place of
  // characters that were counted.
  std::ostringstream otherStream;
  const Unmappable other = choice == Unmappable::QUESTION_MARK ? Unmappable::CHARACTER_REFERENCE
                                                               : Unmappable::QUESTION_MARK;
  const Written otherWritten = writeTexts(encoding, other, texts, form, otherStream);
  if (otherWritten.unmappable != written.unmappable) {
    fail("unmappable count", "differs between the two choices");
  }
  const std::string& questionMarks = choice == Unmappable::QUESTION_MARK ? out : otherStream.str();
  const std::string references = choice == Unmappable::QUESTION_MARK ? otherStream.str() : out;
  checkOutput(value, wide, otherStream.str(), written.narrowInput);
  if (value == UTF_8 && references != questionMarks) {
    fail("utf-8", "the unmappable choice changed the output");
  }
  // Narrow text is not held to this: where a byte starts no character of
  // the ANSI code page, the code page's own conversion may take the ASCII
  // byte after it along, "&" too.
  if constexpr (sizeof(Unit) != 1) {
    if (value == US_ASCII || rowCharset(value) || value < 1 || value > 8) {
      const std::size_t before = occurrences(questionMarks, "&#");
      const std::size_t after = occurrences(references, "&#");
      if (after < before || after - before != written.unmappable - loneSurrogates(texts)) {
        fail("references", "not one for each unmappable character but lone surrogates");
      }
    }
  }

  // A view writes what an owned copy of the same text writes.
  if (form == Form::view) {
    std::ostringstream ownedStream;
    const Written owned = writeTexts(encoding, choice, texts, Form::owned, ownedStream);
    if (ownedStream.str() != out || owned.unmappable != written.unmappable) {
      fail("view", "writes other bytes than an owned copy of its text");
    }
  }

  // A stream that refuses part-way holds exactly the start of what a sound
  // one gets, however the converter carries on after the refusal.
  if ((flags & 8) != 0) {
    const std::size_t limit = static_cast<std::size_t>(flags >> 4) * 7;
    RefusingBuffer buffer(limit);
    std::ostream refusing(&buffer);
    writeTexts(encoding, choice, texts, form, refusing);
    if (buffer.accepted() != out.substr(0, limit)) {
      fail("refusing stream", "holds other bytes than the start of the output");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const int value = data[0] % 10;
  const std::uint8_t flags = data[1];
  const bool views = (flags & 2) != 0;
  if ((flags & 4) != 0) {
    fuzzTexts(value, flags, readTexts<nox::WideChar>(views, data + 2, data + size));
  } else {
    fuzzTexts(value, flags, readTexts<char>(views, data + 2, data + size));
  }
  return 0;
}
