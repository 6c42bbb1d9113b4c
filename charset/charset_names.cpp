// charset_names.cpp - the charset table and the lookups by name and value.
#include "OutputStreamConverter.h"
#include "platform/ascii_case.h"

namespace {

// The charset names as pages and browsers spell them. Index: the
// CharEncoding value - 1.
static const char* const charEncodingNames[8] = {
    "us-ascii",     // 1 US_ASCII
    "iso-8859-1",   // 2 ISO_8859_1
    "iso-2022-jp",  // 3 ISO_2022_JP
    "utf-8",        // 4 UTF_8
    "x-sjis",       // 5 X_SJIS
    "big5",         // 6 BIG5
    "euc-kr",       // 7 EUC_KR
    "gb2312",       // 8 GB2312
};

// Whole-string comparison that ignores the case of ASCII letters only.
bool sameName(const char* name, const char* entry) {
  for (; *name != '\0' && *entry != '\0'; ++name, ++entry) {
    if (nox::platform::asciiLower(*name) != *entry) {
      return false;
    }
  }
  return *name == '\0' && *entry == '\0';
}

}  // namespace

CharEncoding OutputStreamConverter::getCharEncoding(const char* charsetName) const {
  if (charsetName == nullptr) {
    return US_ASCII;
  }
  for (int index = 0; index < 8; ++index) {
    if (sameName(charsetName, charEncodingNames[index])) {
      return static_cast<CharEncoding>(index + 1);
    }
  }
  return US_ASCII;
}

const char* OutputStreamConverter::getCharEncodingName(CharEncoding encoding) {
  const int value = static_cast<int>(encoding);
  // A value outside the table is written as US-ASCII, so that is its name.
  if (value < 1 || value > 8) {
    return charEncodingNames[US_ASCII - 1];
  }
  return charEncodingNames[value - 1];
}
