// utf8.cpp - UTF-8 output: wide text encoded character by character, narrow
// text widened through the ANSI code page first.
#include "OutputStreamConverter.h"

#include "charset/byte_writer.h"
#include "charset/code_page_text.h"
#include "platform/code_page.h"
#include "platform/unicode.h"

namespace {

// Bytes widened at a time: a piece of text this long (a little more, up to
// where a piece may end) fits the stack buffer of 1024 units, since a byte
// never becomes more than one unit.
constexpr std::size_t kPieceBytes = 512;

// Writes the UTF-8 form of the units from `at` to `end` straight into the
// writer's block. A surrogate without its partner is no character: U+FFFD,
// so that the output stays valid UTF-8, and it counts in `unmapped`.
void putUtf8(nox::charset::ByteWriter& out, const nox::WideChar* at, const nox::WideChar* end,
             std::size_t& unmapped) {
  namespace unicode = nox::platform::unicode;
  using unicode::kMaxUtf8Bytes;
  while (at < end) {
    if (out.room() < kMaxUtf8Bytes) {
      out.drain();
    }
    unsigned char* const start = out.cursor();
    unsigned char* to = start;
    unsigned char* const limit = start + (out.room() - kMaxUtf8Bytes + 1);
    while (to < limit && at < end) {
      const char32_t unit = *at;
      if (unit < 0x80) {
        *to++ = static_cast<unsigned char>(unit);
        ++at;
        continue;
      }
      unsigned units = 1;
      const char32_t c = unicode::characterAt(unit, at + 1 < end ? at[1] : 0, units);
      if (units == 1 && unicode::isSurrogate(unit)) {
        ++unmapped;
      }
      to += unicode::encodeUtf8(c, to);
      at += units;
    }
    out.advance(static_cast<std::size_t>(to - start));
  }
}

}  // namespace

void OutputStreamConverter::wideCharToUTF8(WideView text) {
  nox::charset::ByteWriter out(*outStream);
  putUtf8(out, text.data(), text.data() + text.size(), unmappableCount);
  out.drain();
}

// The text is widened piece by piece into a buffer on the stack and each
// piece encoded at once: no heap buffer for a long text, and one call into
// the code page layer for a short one.
void OutputStreamConverter::multiByteToUTF8(std::string_view text) {
  using nox::platform::kAnsiCodePage;
  nox::charset::ByteWriter out(*outStream);
  nox::charset::WideScratch buffer;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const char* pieceEnd = nox::charset::endOfPiece(at, end, kPieceBytes);
    std::size_t units = 0;
    const nox::WideChar* wide = nox::charset::codePageToWide(
        kAnsiCodePage, at, static_cast<std::size_t>(pieceEnd - at), buffer, units);
    if (wide == nullptr) {
      break;  // a page that cannot convert the text at all gets nothing more of it
    }
    putUtf8(out, wide, wide + units, unmappableCount);
    at = pieceEnd;
  }
  out.drain();
}
