// utf8_text.h - an upstream page in UTF-8, widened into the UTF-16 text
// that the converter takes.
#ifndef NOX_EXAMPLES_UTF8_TEXT_H
#define NOX_EXAMPLES_UTF8_TEXT_H

#include <string>
#include <string_view>

#include "OutputStreamConverter.h"

namespace example {

using WideText = std::basic_string<nox::WideChar>;

// `text` decoded from UTF-8 as a browser decodes it: a leading byte order
// mark is dropped, and each malformed sequence (as long as it could start a
// character) becomes one U+FFFD, so the page shows where it was broken.
WideText widenUtf8(std::string_view text);

}  // namespace example

#endif  // NOX_EXAMPLES_UTF8_TEXT_H
