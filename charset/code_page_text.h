// code_page_text.h - whole texts between UTF-16 and a code page, in one
// piece, with the buffer sized from the text.
#ifndef NOX_CHARSET_CODE_PAGE_TEXT_H
#define NOX_CHARSET_CODE_PAGE_TEXT_H

#include <cstddef>

#include "charset/scratch_buffer.h"
#include "platform/nox_api.h"

namespace nox::charset {

using NarrowScratch = ScratchBuffer<char, 2048>;
using WideScratch = ScratchBuffer<WideChar, 1024>;

// Converts the zero-terminated `text`, terminator included, to `codePage`.
// Returns the zero-terminated result inside `buffer`, or null when the code
// page cannot convert the text. Throws std::bad_alloc when no buffer can be
// had.
const char* wideToCodePage(unsigned codePage, const WideChar* text, NarrowScratch& buffer);

// Converts the zero-terminated `text`, terminator included, from `codePage`
// to UTF-16. Returns the zero-terminated result inside `buffer`, or null when
// the code page cannot convert the text. Throws std::bad_alloc when no buffer
// can be had.
const WideChar* codePageToWide(unsigned codePage, const char* text, WideScratch& buffer);

}  // namespace nox::charset

#endif  // NOX_CHARSET_CODE_PAGE_TEXT_H
