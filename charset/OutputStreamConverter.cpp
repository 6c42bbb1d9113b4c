// OutputStreamConverter.cpp - construction, the dispatch of every insertion
// by charset, flushing, and the two simple paths: the 8-bit row (text in the
// ANSI code page as it is) and ISO-646 (7-bit, "?" for everything else).
#include "OutputStreamConverter.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <streambuf>
#include <string>

#include "charset/byte_writer.h"
#include "charset/charset_table.h"
#include "charset/code_page_text.h"
#include "charset/jis_mode.h"
#include "charset/unmappable.h"
#include "platform/code_page.h"
#include "platform/unicode.h"

namespace {

using nox::charset::Path;

// A page is taken to begin in single-byte mode; other charsets keep 0.
int initialJisMode(CharEncoding encoding) {
  return encoding == ISO_2022_JP ? nox::charset::kJisRomanMode : 0;
}

Path pathOf(CharEncoding encoding) { return nox::charset::charsetFacts(encoding).path; }

}  // namespace

OutputStreamConverter::OutputStreamConverter(CharEncoding encoding,
                                             std::basic_ostream<char>* stream)
    : charEncoding(encoding),
      jisMode(initialJisMode(encoding)),
      outStream(stream),
      unmappable(Unmappable::QUESTION_MARK),
      unmappableCount(0) {}

OutputStreamConverter::OutputStreamConverter(const char* charsetName,
                                             std::basic_ostream<char>* stream)
    : charEncoding(getCharEncoding(charsetName)),
      jisMode(initialJisMode(charEncoding)),
      outStream(stream),
      unmappable(Unmappable::QUESTION_MARK),
      unmappableCount(0) {}

OutputStreamConverter& OutputStreamConverter::operator=(const OutputStreamConverter& other) {
  if (this == &other) {
    return *this;
  }
  charEncoding = other.charEncoding;
  jisMode = other.jisMode;
  outStream = other.outStream;
  unmappable = other.unmappable;
  unmappableCount = other.unmappableCount;
  return *this;
}

CharEncoding OutputStreamConverter::getCharEncoding() const { return charEncoding; }

OutputStreamConverter& OutputStreamConverter::setUnmappable(Unmappable choice) {
  unmappable = choice == Unmappable::CHARACTER_REFERENCE ? choice : Unmappable::QUESTION_MARK;
  return *this;
}

OutputStreamConverter::Unmappable OutputStreamConverter::getUnmappable() const {
  return unmappable;
}

std::size_t OutputStreamConverter::getUnmappableCount() const { return unmappableCount; }

void OutputStreamConverter::resetUnmappableCount() { unmappableCount = 0; }

OutputStreamConverter& OutputStreamConverter::operator<<(const char* text) {
  if (text == nullptr) {
    return *this;
  }
  return *this << std::string_view(text);
}

OutputStreamConverter& OutputStreamConverter::operator<<(const nox::WideChar* text) {
  if (text == nullptr) {
    return *this;
  }
  return *this << WideView(text);
}

OutputStreamConverter& OutputStreamConverter::operator<<(std::string_view text) {
  if (outStream == nullptr) {
    return *this;
  }
  switch (pathOf(charEncoding)) {
    case Path::eightBitRow:
      multiByteTo8BitRow(text);
      break;
    case Path::iso2022Jp:
      multiByteToISO_2022_JP(text);
      break;
    case Path::utf8:
      multiByteToUTF8(text);
      break;
    case Path::iso646:
      multiByteToISO_646(text);
      break;
  }
  return *this;
}

OutputStreamConverter& OutputStreamConverter::operator<<(WideView text) {
  if (outStream == nullptr) {
    return *this;
  }
  switch (pathOf(charEncoding)) {
    case Path::eightBitRow:
      wideCharTo8BitRow(text);
      break;
    case Path::iso2022Jp:
      wideCharToISO_2022_JP(text);
      break;
    case Path::utf8:
      wideCharToUTF8(text);
      break;
    case Path::iso646:
      wideCharToISO_646(text);
      break;
  }
  return *this;
}

#if !defined(_WIN32)
OutputStreamConverter& OutputStreamConverter::operator<<(const wchar_t* text) {
  if (text == nullptr || outStream == nullptr) {
    return *this;
  }
  // UTF-32 to UTF-16: at most two units per character; a value that is no
  // character (a surrogate, or beyond U+10FFFF) becomes U+FFFD.
  const std::size_t count = std::wcslen(text);
  nox::charset::WideScratch buffer;
  nox::WideChar* out = buffer.reserve(2 * count);
  nox::WideChar* cursor = out;
  for (std::size_t i = 0; i < count; ++i) {
    // A wchar_t holds a whole code point here, not a byte.
    const auto c = static_cast<std::uint32_t>(text[i]);  // NOLINT(bugprone-signed-char-misuse)
    namespace unicode = nox::platform::unicode;
    if (c >= 0x10000 && c <= 0x10FFFF) {
      *cursor++ = unicode::highSurrogateOf(c);
      *cursor++ = unicode::lowSurrogateOf(c);
    } else if (c > 0x10FFFF || unicode::isSurrogate(c)) {
      *cursor++ = unicode::kReplacement;
    } else {
      *cursor++ = static_cast<nox::WideChar>(c);
    }
  }
  return *this << WideView(out, static_cast<std::size_t>(cursor - out));
}
#endif

OutputStreamConverter& OutputStreamConverter::operator<<(int value) {
  char text[256];
  std::snprintf(text, sizeof text, "%d", value);
  return *this << static_cast<const char*>(text);
}

OutputStreamConverter& OutputStreamConverter::operator<<(char character) {
  const char text[2] = {character, '\0'};
  return *this << static_cast<const char*>(text);
}

namespace {

// Keeps what a standard manipulator writes and notes whether it flushed.
class ManipulatorProbe : public std::streambuf {
 public:
  std::string written;
  bool flushed = false;

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      written += traits_type::to_char_type(c);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    flushed = true;
    return 0;
  }
};

}  // namespace

// The manipulator is run rather than recognised by its address, which may
// differ between the caller's module and the library's.
OutputStreamConverter& OutputStreamConverter::applyStreamManipulator(
    std::basic_ostream<char>& (*manipulator)(std::basic_ostream<char>&)) {
  ManipulatorProbe probe;
  std::ostream probeStream(&probe);
  manipulator(probeStream);
  for (char c : probe.written) {
    *this << c;
  }
  if (probe.flushed) {
    flush();
  }
  return *this;
}

OutputStreamConverter& OutputStreamConverter::operator<<(
    OutputStreamConverter& (*manipulator)(OutputStreamConverter&)) {
  manipulator(*this);
  return *this;
}

OutputStreamConverter& OutputStreamConverter::flush() {
  if (outStream != nullptr) {
    outStream->flush();
  }
  return *this;
}

OutputStreamConverter& endl(OutputStreamConverter& converter) {
  converter << "\n";
  return converter.flush();
}

OutputStreamConverter& flush(OutputStreamConverter& converter) { return converter.flush(); }

// Narrow text in the charset's own code page goes as it is, every byte,
// those that the page leaves undefined too; other narrow text is widened
// from the ANSI code page and written as wide text is.
void OutputStreamConverter::multiByteTo8BitRow(std::string_view text) {
  if (nox::platform::ansiCodePage() == nox::charset::charsetFacts(charEncoding).codePage) {
    *outStream << text;  // one formatted insertion: the caller's field width applies
    return;
  }
  nox::charset::WideScratch buffer;
  std::size_t units = 0;
  const nox::WideChar* wide = nox::charset::codePageToWide(nox::platform::kAnsiCodePage,
                                                           text.data(), text.size(), buffer, units);
  // A text that the ANSI code page cannot convert at all gets nothing of it.
  if (wide != nullptr) {
    wideCharTo8BitRow(WideView(wide, units));
  }
}

void OutputStreamConverter::wideCharTo8BitRow(WideView text) {
  nox::charset::GrowingText narrow;
  nox::charset::Unmapped unmapped{unmappable == Unmappable::CHARACTER_REFERENCE, unmappableCount};
  if (nox::charset::wideToCodePage(nox::charset::charsetFacts(charEncoding).codePage, text.data(),
                                   text.size(), narrow, unmapped)) {
    *outStream << narrow.view();  // one formatted insertion, as for narrow text
  }
}

namespace {

// Whether the ANSI code page reads the ASCII byte after the `length` bytes
// from 80 on at `run` as the trail byte of the run's last character: then
// the run and that byte are as many characters as the run alone (where a
// lead byte cut off counts one). The text has been converted whole, so its
// length fits the platform's count.
bool endsInTrailByte(const char* run, std::size_t length) {
  using nox::platform::kAnsiCodePage;
  const int alone =
      nox::platform::multiByteToWide(kAnsiCodePage, run, static_cast<int>(length), nullptr, 0);
  return nox::platform::multiByteToWide(kAnsiCodePage, run, static_cast<int>(length + 1), nullptr,
                                        0) == alone;
}

}  // namespace

// Bytes 00 to 7F as they are. Every other byte is a "?", and so is the
// trail byte of a two-byte character, ASCII byte or not, so that such a
// character gives two; only with references is the text widened from the
// ANSI code page, to know its characters.
void OutputStreamConverter::multiByteToISO_646(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t firstHigh = 0;
  while (firstHigh < text.size() && bytes[firstHigh] < 0x80) {
    ++firstHigh;
  }
  nox::charset::WideScratch buffer;
  std::size_t units = 0;
  const nox::WideChar* wide = nullptr;
  if (firstHigh < text.size()) {
    wide = nox::charset::codePageToWide(nox::platform::kAnsiCodePage, text.data(), text.size(),
                                        buffer, units);
    if (wide != nullptr && unmappable == Unmappable::CHARACTER_REFERENCE) {
      wideCharToISO_646(WideView(wide, units));
      return;
    }
  }
  // In a double-byte ANSI code page the trail byte of a character can be
  // an ASCII byte (Big5 A5 5C, Shift_JIS 95 5C): it is a "?" of that
  // character, never a stray backslash or letter.
  const bool doubleByte =
      wide != nullptr && nox::platform::maxBytesPerWideUnit(nox::platform::kAnsiCodePage) == 2;
  nox::charset::ByteWriter out(*outStream);
  std::size_t high = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (bytes[i] < 0x80) {
      out.put(bytes[i++]);
      continue;
    }
    std::size_t end = i;
    for (; end < text.size() && bytes[end] >= 0x80; ++end) {
      out.put('?');
    }
    high += end - i;
    if (doubleByte && end < text.size() && endsInTrailByte(text.data() + i, end - i)) {
      out.put('?');
      ++end;
    }
    i = end;
  }
  out.drain();
  // The count is of characters: those the ANSI code page reads the bytes
  // as, or, where it cannot read them, the bytes.
  if (wide == nullptr) {
    unmappableCount += high;
    return;
  }
  for (std::size_t at = 0; at < units;) {
    unsigned taken = 1;
    const char32_t c =
        nox::platform::unicode::characterAt(wide[at], at + 1 < units ? wide[at + 1] : 0, taken);
    unmappableCount += (c >= 0x80 || nox::platform::unicode::isSurrogate(wide[at])) ? 1 : 0;
    at += taken;
  }
}

void OutputStreamConverter::wideCharToISO_646(WideView text) {
  namespace unicode = nox::platform::unicode;
  const bool asReference = unmappable == Unmappable::CHARACTER_REFERENCE;
  nox::charset::ByteWriter out(*outStream);
  for (std::size_t at = 0; at < text.size();) {
    const auto unit = static_cast<char32_t>(text[at]);
    if (unit < 0x80) {
      out.put(static_cast<unsigned char>(unit));
      ++at;
      continue;
    }
    unsigned taken = 1;
    const char32_t c = unicode::characterAt(unit, at + 1 < text.size() ? text[at + 1] : 0, taken);
    ++unmappableCount;
    const bool lone = taken == 1 && unicode::isSurrogate(unit);
    if (asReference && !lone) {
      char reference[nox::charset::kMaxReferenceBytes];
      out.put(reference, nox::charset::writeCharacterReference(c, reference));
    } else {
      // One "?" a unit: a pair gives two, as it always has.
      for (unsigned i = 0; i < taken; ++i) {
        out.put('?');
      }
    }
    at += taken;
  }
  out.drain();
}
