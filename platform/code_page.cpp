// code_page.cpp - the fronts of code_page.h, through the call table.
#include "platform/code_page.h"

#include "platform/system_calls.h"

namespace nox::platform {

// Keeps no copy of the number, so a replaced table entry takes effect at the next call.
unsigned ansiCodePage() { return systemCalls.ansiCodePage(); }

int multiByteToWide(unsigned codePage, const char* text, int length, WideChar* out, int outUnits) {
  // Sizes go through unchecked, the null `out` query included.
  return systemCalls.multiByteToWide(codePage, text, length, out, outUnits);
}

int wideToMultiByte(unsigned codePage, const WideChar* text, int length, char* out, int outBytes,
                    bool* usedDefault) {
  // `usedDefault` may be null here, so the table's entry must accept that.
  return systemCalls.wideToMultiByte(codePage, text, length, out, outBytes, usedDefault);
}

// Ten units in UTF-8 need at most 10 * 4 = 40 bytes; test for 0 before multiplying.
int maxBytesPerWideUnit(unsigned codePage) { return systemCalls.maxBytesPerWideUnit(codePage); }

}  // namespace nox::platform
