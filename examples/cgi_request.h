// cgi_request.h - what the example takes from its request: the upstream path
// and the output charset from the query string, both checked.
#ifndef NOX_EXAMPLES_CGI_REQUEST_H
#define NOX_EXAMPLES_CGI_REQUEST_H

#include <string>

namespace example {

// What the upstream page is written in.
enum class PageSource {
  ansiCodePage,  // the system's ANSI code page, as the converter takes narrow text
  utf8,          // UTF-8, widened by the example and written as wide text
};

struct PageRequest {
  std::string path;     // "/pages/sample.html": checked, see parsePageRequest
  std::string charset;  // one of the converter's eight names, in lower case
  PageSource source = PageSource::ansiCodePage;
  bool characterReferences = false;  // unmappable characters as "&#N;", not "?"
};

// Parses a query string such as "path=/pages/a.html&charset=x-sjis".
// "path" is required: it starts with '/', holds at most 256 characters of
// A-Z a-z 0-9 - . _ ~ / and no "." or ".." segment, so it can only name
// something on the configured upstream. "charset" is optional (default
// "utf-8") and must be one of the names that OutputStreamConverter knows,
// in any case. "source" is optional: "ansi" (the default) or "utf-8", what
// the upstream page is written in. "unmappable" is optional:
// "question-mark" (the default) or "reference", what a character that the
// charset lacks becomes. Unknown parameters are ignored; a parameter given
// twice is refused. On failure returns false with a short reason in
// `error`: a missing path is named as missing, an unknown charset gets the
// list of the known ones, an unknown source or unmappable value the values
// that there are.
bool parsePageRequest(const std::string& query, PageRequest& out, std::string& error);

// Writes the request back as a query string that parsePageRequest reads as
// the same request (every parameter given, none escaped: the checked path
// and the names need no escape).
std::string pageQuery(const PageRequest& request);

// The converter's eight charset names, in its order: "us-ascii, iso-8859-1,
// ..., gb2312".
std::string charsetNames();

// Decodes %XX escapes and '+' (a space); false on a malformed escape.
bool percentDecode(const std::string& text, std::string& out);

}  // namespace example

#endif  // NOX_EXAMPLES_CGI_REQUEST_H
