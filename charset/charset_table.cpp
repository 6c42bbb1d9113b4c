// charset_table.cpp - the charset table and the lookups by name and value.
#include "charset/charset_table.h"

#include "platform/ascii_case.h"

namespace nox::charset {
namespace {

// Index: the CharEncoding value - 1.
//
// The row charsets are written in the Windows code page that browsers read
// a page of that label as: iso-8859-1 as windows-1252 (its C1 range holds
// the curly quotes and the euro sign), gb2312 as GBK (936), euc-kr as the
// Unified Hangul Code (949), big5 as 950, x-sjis as 932. us-ascii never
// reaches a code page (its own code writes 01 to 7F, "?" for the rest);
// 20127 is Windows' number for it. utf-8 is code page 65001.
static const CharsetFacts charsetTable[8] = {
    {"us-ascii", Path::iso646, 20127},        // 1 US_ASCII
    {"iso-8859-1", Path::eightBitRow, 1252},  // 2 ISO_8859_1
    {"iso-2022-jp", Path::iso2022Jp, 932},    // 3 ISO_2022_JP: 932 before JIS
    {"utf-8", Path::utf8, 65001},             // 4 UTF_8
    {"x-sjis", Path::eightBitRow, 932},       // 5 X_SJIS
    {"big5", Path::eightBitRow, 950},         // 6 BIG5
    {"euc-kr", Path::eightBitRow, 949},       // 7 EUC_KR
    {"gb2312", Path::eightBitRow, 936},       // 8 GB2312
};

constexpr int kCharsets = sizeof charsetTable / sizeof charsetTable[0];

}  // namespace

const CharsetFacts& charsetFacts(CharEncoding encoding) {
  const int value = static_cast<int>(encoding);
  return charsetTable[(value < 1 || value > kCharsets) ? US_ASCII - 1 : value - 1];
}

CharEncoding charsetNamed(const char* name) {
  if (name == nullptr) {
    return US_ASCII;
  }
  for (int index = 0; index < kCharsets; ++index) {
    if (platform::sameIgnoringAsciiCase(name, charsetTable[index].name)) {
      return static_cast<CharEncoding>(index + 1);
    }
  }
  return US_ASCII;
}

}  // namespace nox::charset

CharEncoding OutputStreamConverter::getCharEncoding(const char* charsetName) const {
  return nox::charset::charsetNamed(charsetName);
}

// A value outside the table is written as US-ASCII, so that is its name.
const char* OutputStreamConverter::getCharEncodingName(CharEncoding encoding) {
  return nox::charset::charsetFacts(encoding).name;
}
