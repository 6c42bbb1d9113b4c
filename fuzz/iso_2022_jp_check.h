// iso_2022_jp_check.h - does a WHATWG-conformant ISO-2022-JP decoder read
// these bytes without an error? The decoder's states, escapes and output
// flag as browsers run them; a two-byte code counts as readable when both
// bytes are in 21 to 7E (whether JIS X 0208 assigns it is a matter for the
// reference tests, not for the stream's structure).
#ifndef NOX_FUZZ_ISO_2022_JP_CHECK_H
#define NOX_FUZZ_ISO_2022_JP_CHECK_H

#include <cstddef>
#include <string>

namespace nox::fuzz {

// Empty when the bytes decode without error; otherwise what went wrong and
// where.
std::string iso2022JpDecodeError(const std::string& bytes);

// Empty when the bytes are well-formed UTF-8 (shortest forms, no
// surrogates, nothing above U+10FFFF).
std::string utf8Error(const std::string& bytes);

}  // namespace nox::fuzz

#endif  // NOX_FUZZ_ISO_2022_JP_CHECK_H
