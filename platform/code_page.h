// code_page.h - conversion between narrow code pages and UTF-16.
//
// Windows: MultiByteToWideChar and WideCharToMultiByte. POSIX: the layer's
// own tables of Windows' ANSI code pages (874, 932, 936, 949, 950, 1250 to
// 1258) and UTF-8 (65001), giving what Windows gives; other code pages are
// unknown there. The ANSI code page is a setting: NOX_ANSI_CODEPAGE (a
// Windows code page number, e.g. 932, 1252, 65001); without it, the one
// Windows would give the locale in LC_ALL / LC_CTYPE / LANG (ja: 932, ko:
// 949, zh_TW and zh_HK: 950, zh: 936, otherwise 1252).
#ifndef NOX_PLATFORM_CODE_PAGE_H
#define NOX_PLATFORM_CODE_PAGE_H

#include "platform/nox_api.h"

namespace nox::platform {

// Code page numbers as Windows gives them.
constexpr unsigned kAnsiCodePage = 0;  // CP_ACP: the system's ANSI code page
constexpr unsigned kShiftJisCodePage = 932;
constexpr unsigned kUtf8CodePage = 65001;

// The number of the ANSI code page in force (GetACP). On POSIX the setting
// is read at the first call and kept for the life of the process, as Windows
// keeps its own.
unsigned ansiCodePage();

// Converts `length` bytes of `text` (-1: up to and including its terminator)
// from `codePage` to UTF-16 in `out`, which holds `outUnits` units. Returns
// the units written, the terminator included when it was converted; 0 on
// failure (the output does not fit, an unknown code page). With `out` null and
// `outUnits` 0, returns the units needed and writes nothing. Bytes that are
// not valid in the code page become the page's default character, as Windows
// has it: U+30FB for 932, "?" for the other double-byte pages, U+FFFD for
// UTF-8 (one for each cut-off or broken sequence); nothing is read past
// `length` or the terminator.
int multiByteToWide(unsigned codePage, const char* text, int length, WideChar* out, int outUnits);

// Converts `length` UTF-16 units of `text` (-1: up to and including its
// terminator) to `codePage` in `out`, which holds `outBytes` bytes. A
// character that the code page lacks becomes the code page's default
// character; no look-alike is substituted (WC_NO_BEST_FIT_CHARS). Returns the
// bytes written, terminator included when converted; 0 on failure. With `out`
// null and `outBytes` 0, returns the bytes needed and writes nothing.
// `usedDefault`, when given, is set to whether any character became the
// default character (on a successful call; UTF-8 and the other pages that
// take no flags never set it to true, since every character they convert is
// itself).
int wideToMultiByte(unsigned codePage, const WideChar* text, int length, char* out, int outBytes,
                    bool* usedDefault = nullptr);

// The most bytes that one UTF-16 unit of any text can become in `codePage`
// (GetCPInfo's MaxCharSize: 1 for single-byte pages, 2 for the East Asian
// double-byte pages, 4 for UTF-8 and GB18030). 0 when the code page is
// unknown or keeps a shift state (ISO-2022 pages): a caller then asks
// wideToMultiByte for the size. Lets a caller size one buffer without a
// second conversion pass.
int maxBytesPerWideUnit(unsigned codePage);

}  // namespace nox::platform

#endif  // NOX_PLATFORM_CODE_PAGE_H
