// charset_table.h - what each output charset is: its name, the conversion
// its text takes and the code page it is written in. One table holds these
// facts (charset_table.cpp); everything else asks it.
#ifndef NOX_CHARSET_CHARSET_TABLE_H
#define NOX_CHARSET_CHARSET_TABLE_H

#include "OutputStreamConverter.h"

namespace nox::charset {

// The conversion a charset's text takes; narrow and wide text of one
// charset go the same way.
enum class Path {
  iso646,       // 7 bits as they are, "?" for the rest
  eightBitRow,  // a Windows code page of the charset's own
  iso2022Jp,    // through Shift_JIS (code page 932) into JIS
  utf8,         // every character encoded
};

struct CharsetFacts {
  const char* name;  // as pages and browsers spell it, lower case
  Path path;
  unsigned codePage;  // the Windows code page that its text is written in
};

// The facts of `encoding`. A value outside 1 to 8 gets us-ascii's: such a
// converter writes as us-ascii does.
const CharsetFacts& charsetFacts(CharEncoding encoding);

// The charset named `name` (case of ASCII letters ignored, whole name);
// US_ASCII for a null name or one that names none.
CharEncoding charsetNamed(const char* name);

}  // namespace nox::charset

#endif  // NOX_CHARSET_CHARSET_TABLE_H
