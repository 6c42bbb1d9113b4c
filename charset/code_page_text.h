// code_page_text.h - whole texts between UTF-16 and a code page, in one
// piece, with the buffer sized from the text.
#ifndef NOX_CHARSET_CODE_PAGE_TEXT_H
#define NOX_CHARSET_CODE_PAGE_TEXT_H

#include <cstddef>

#include "charset/growing_text.h"
#include "charset/scratch_buffer.h"
#include "charset/unmappable.h"
#include "platform/nox_api.h"

namespace nox::charset {

using WideScratch = ScratchBuffer<WideChar, 1024>;

// Appends the `units` UTF-16 units at `text` (zero units included), written
// in `codePage`, to `out`. A character that the page lacks, and a lone
// surrogate, counts in `unmapped` and becomes what the page's own
// conversion makes of it (its default character, "?"), or, when `unmapped`
// asks for references, "&#N;" (a lone surrogate still the default). Returns
// false, with `out` as it was or longer by part of the text, when the page
// cannot convert the text at all. Throws std::bad_alloc when no buffer can
// be had.
bool wideToCodePage(unsigned codePage, const WideChar* text, std::size_t units, GrowingText& out,
                    Unmapped& unmapped);

// The end of a piece of the narrow text from `text` to `end` that holds at
// least `bytes` bytes (or the whole text, when it is shorter), cut where a
// character of any ANSI code page starts and where the piece's end cuts no
// character off: after three ASCII bytes. (A byte below 80 is never a lead
// byte, so the byte after it starts a character in a double-byte page. In
// UTF-8 a sequence that the end of the text cuts off takes the rest of the
// text with it, ASCII too; a lead byte at least four bytes before the end
// has all its continuation bytes in the piece.) Converting the pieces one
// by one then gives what converting the whole text would.
const char* endOfPiece(const char* text, const char* end, std::size_t bytes);

// Converts the `bytes` bytes at `text` (no terminator; zero bytes are
// characters) from `codePage` to UTF-16. Returns the result inside `buffer`
// and its length in `units`, or null when the code page cannot convert the
// text. An empty text gives an empty result. Throws std::bad_alloc when no
// buffer can be had.
const WideChar* codePageToWide(unsigned codePage, const char* text, std::size_t bytes,
                               WideScratch& buffer, std::size_t& units);

}  // namespace nox::charset

#endif  // NOX_CHARSET_CODE_PAGE_TEXT_H
