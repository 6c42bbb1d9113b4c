// utf8.cpp - UTF-8 output: wide text encoded character by character, narrow
// text widened through the ANSI code page first.
#include "OutputStreamConverter.h"

#include "charset/byte_writer.h"
#include "charset/code_page_text.h"
#include "platform/code_page.h"

namespace {

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void OutputStreamConverter::wideCharToUTF8(const nox::WideChar* text) {
  nox::charset::ByteWriter out(*outStream);
  for (const nox::WideChar* at = text; *at != 0; ++at) {
    unsigned long c = static_cast<unsigned>(*at);
    if (c < 0x80) {
      out.put(static_cast<unsigned char>(c));
      continue;
    }
    if (c < 0x800) {
      out.put(static_cast<unsigned char>(0xC0 | (c >> 6)));
      out.put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
      continue;
    }
    if (isHighSurrogate(c) && isLowSurrogate(static_cast<unsigned>(at[1]))) {
      // A pair is one character beyond the BMP: four bytes.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned>(at[1]) - 0xDC00);
      ++at;
      out.put(static_cast<unsigned char>(0xF0 | (c >> 18)));
      out.put(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)));
      out.put(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
      out.put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
      continue;
    }
    // A surrogate without its partner is no character: U+FFFD, so that the
    // output stays valid UTF-8.
    if (isHighSurrogate(c) || isLowSurrogate(c)) {
      c = 0xFFFD;
    }
    out.put(static_cast<unsigned char>(0xE0 | (c >> 12)));
    out.put(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
    out.put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
  }
  out.drain();
}

void OutputStreamConverter::multiByteToUTF8(const char* text) {
  nox::charset::WideScratch buffer;
  const nox::WideChar* wide =
      nox::charset::codePageToWide(nox::platform::kAnsiCodePage, text, buffer);
  if (wide != nullptr) {
    wideCharToUTF8(wide);
  }
}
