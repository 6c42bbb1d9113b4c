// hello - the smallest CGI program over nox: a greeting in the charset that
// the query string names ("?charset=iso-2022-jp"), utf-8 by default.
#include <cstdlib>
#include <cstring>
#include <iostream>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "OutputStreamConverter.h"
#include "nox_version.h"

int main() {
#if defined(_WIN32)
  // Binary standard output: otherwise the C runtime writes every "\n" as
  // "\r\n", and the header's "\r\n" goes out as "\r\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  const char* query = std::getenv("QUERY_STRING");
  const char* charset = "utf-8";
  if (query != nullptr && std::strncmp(query, "charset=", 8) == 0) {
    charset = query + 8;
  }
  // An unknown name gives us-ascii; the header names what the page really is.
  OutputStreamConverter page(charset, &std::cout);
  std::cout << "Content-Type: text/plain; charset="
            << OutputStreamConverter::getCharEncodingName(page.getCharEncoding()) << "\r\n\r\n";
  page << "Hello from nox " << NOX_VERSION_STRING << '\n';
  // "Hello, world" in Japanese.
  page << NOX_WIDE("\u3053\u3093\u306b\u3061\u306f\u4e16\u754c") << endl;
  return 0;
}
