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
#include "charset/code_page_text.h"
#include "charset/jis_mode.h"
#include "platform/code_page.h"
#include "platform/unicode.h"

namespace {

// A page is taken to begin in single-byte mode; other charsets keep 0.
int initialJisMode(CharEncoding encoding) {
  return encoding == ISO_2022_JP ? nox::charset::kJisRomanMode : 0;
}

// The conversion a charset's text takes; narrow and wide text of one
// charset go the same way.
enum class Path { iso646, eightBitRow, iso2022Jp, utf8 };

Path pathOf(CharEncoding encoding) {
  switch (encoding) {
    case ISO_8859_1:
    case X_SJIS:
    case BIG5:
    case EUC_KR:
    case GB2312:
      return Path::eightBitRow;
    case ISO_2022_JP:
      return Path::iso2022Jp;
    case UTF_8:
      return Path::utf8;
    default:  // US_ASCII, and any value outside the table
      return Path::iso646;
  }
}

}  // namespace

OutputStreamConverter::OutputStreamConverter(CharEncoding encoding,
                                             std::basic_ostream<char>* stream)
    : charEncoding(encoding), jisMode(initialJisMode(encoding)), outStream(stream) {}

OutputStreamConverter::OutputStreamConverter(const char* charsetName,
                                             std::basic_ostream<char>* stream)
    : charEncoding(getCharEncoding(charsetName)),
      jisMode(initialJisMode(charEncoding)),
      outStream(stream) {}

OutputStreamConverter& OutputStreamConverter::operator=(const OutputStreamConverter& other) {
  if (this == &other) {
    return *this;
  }
  charEncoding = other.charEncoding;
  jisMode = other.jisMode;
  outStream = other.outStream;
  return *this;
}

CharEncoding OutputStreamConverter::getCharEncoding() const { return charEncoding; }

OutputStreamConverter& OutputStreamConverter::operator<<(const char* text) {
  if (text == nullptr || outStream == nullptr) {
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

OutputStreamConverter& OutputStreamConverter::operator<<(const nox::WideChar* text) {
  if (text == nullptr || outStream == nullptr) {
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
  nox::WideChar* out = buffer.reserve(2 * count + 1);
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
  *cursor = 0;
  return *this << static_cast<const nox::WideChar*>(out);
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

// The text is already in the ANSI code page: one formatted insertion, so the
// caller's field width applies to it.
void OutputStreamConverter::multiByteTo8BitRow(const char* text) { *outStream << text; }

void OutputStreamConverter::wideCharTo8BitRow(const nox::WideChar* text) {
  nox::charset::NarrowScratch buffer;
  const char* narrow = nox::charset::wideToCodePage(nox::platform::kAnsiCodePage, text, buffer);
  // A page that cannot convert the text at all gets nothing of it.
  if (narrow != nullptr) {
    multiByteTo8BitRow(narrow);
  }
}

void OutputStreamConverter::multiByteToISO_646(const char* text) {
  nox::charset::ByteWriter out(*outStream);
  for (auto* byte = reinterpret_cast<const unsigned char*>(text); *byte != 0; ++byte) {
    out.put(*byte < 0x80 ? *byte : '?');
  }
  out.drain();
}

void OutputStreamConverter::wideCharToISO_646(const nox::WideChar* text) {
  nox::charset::ByteWriter out(*outStream);
  for (; *text != 0; ++text) {
    const auto unit = static_cast<unsigned>(*text);
    out.put(unit < 0x80 ? static_cast<unsigned char>(unit) : '?');
  }
  out.drain();
}
