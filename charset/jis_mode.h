// jis_mode.h - the values of a converter's ISO-2022-JP shift state.
#ifndef NOX_CHARSET_JIS_MODE_H
#define NOX_CHARSET_JIS_MODE_H

namespace nox::charset {

constexpr int kJisRomanMode = 2;  // single bytes, JIS X 0201 Roman: ESC ( J
constexpr int kJis0208Mode = 3;   // byte pairs, JIS X 0208: ESC $ B

}  // namespace nox::charset

#endif  // NOX_CHARSET_JIS_MODE_H
