// code_page.cpp (Windows) - code page conversion through the system's own
// MultiByteToWideChar and WideCharToMultiByte (see platform/code_page.h).
#include "platform/backend.h"

#include <windows.h>

namespace nox::platform::backend {
namespace {

// Code pages for which WideCharToMultiByte refuses every flag (the call
// fails with ERROR_INVALID_FLAGS): the stateful ISO-2022 and ISCII pages,
// GB18030, UTF-7 and, apart from WC_ERR_INVALID_CHARS, UTF-8.
bool refusesConversionFlags(unsigned codePage) {
  if (codePage == CP_ACP) {
    codePage = GetACP();
  }
  switch (codePage) {
    case 42:     // symbol
    case 50220:  // ISO-2022-JP family
    case 50221:
    case 50222:
    case 50225:  // ISO-2022-KR
    case 50227:  // ISO-2022 simplified Chinese
    case 50229:
    case 52936:  // HZ-GB2312
    case 54936:  // GB18030
    case 65000:  // UTF-7
    case 65001:  // UTF-8
      return true;
    default:
      return codePage >= 57002 && codePage <= 57011;  // ISCII
  }
}

bool keepsShiftState(unsigned codePage) {
  return (codePage >= 50220 && codePage <= 50229) || codePage == 52936 || codePage == 65000 ||
         (codePage >= 57002 && codePage <= 57011);
}

}  // namespace

unsigned ansiCodePage() { return GetACP(); }

int multiByteToWide(unsigned codePage, const char* text, int length, WideChar* out, int outUnits) {
  return MultiByteToWideChar(codePage, 0, text, length, out, outUnits);
}

int wideToMultiByte(unsigned codePage, const WideChar* text, int length, char* out, int outBytes,
                    bool* usedDefault) {
  if (usedDefault != nullptr) {
    *usedDefault = false;
  }
  // Without WC_NO_BEST_FIT_CHARS Windows writes look-alikes for characters
  // the page lacks (a full-width "<" as "<"), which can turn harmless text
  // into markup, quotes or path separators. The pages that take no flag
  // take no report of the default character either.
  if (refusesConversionFlags(codePage)) {
    return WideCharToMultiByte(codePage, 0, text, length, out, outBytes, nullptr, nullptr);
  }
  BOOL used = FALSE;
  const int written = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text, length, out,
                                          outBytes, nullptr, usedDefault ? &used : nullptr);
  if (usedDefault != nullptr) {
    *usedDefault = used != FALSE;
  }
  return written;
}

int maxBytesPerWideUnit(unsigned codePage) {
  const unsigned page = codePage == CP_ACP ? GetACP() : codePage;
  if (keepsShiftState(page)) {
    return 0;
  }
  CPINFO info;
  if (!GetCPInfo(page, &info)) {
    return 0;
  }
  return static_cast<int>(info.MaxCharSize);
}

}  // namespace nox::platform::backend
