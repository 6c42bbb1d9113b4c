// consumer - uses what the installed headers offer, as a CGI program would:
// the version, the converter with chars and the standard manipulators, and
// the fetch with its named results. Prints "consumer: ok" or what failed.
//
//   consumer <expected version>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "OutputStreamConverter.h"
#include "cgi_HTTPAccess.h"
#include "nox.h"
#include "nox_version.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::cout << "consumer: FAILED: " << what << "\n";
    ++failures;
  }
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string expected = argc > 1 ? argv[1] : "";
  check(expected == NOX_VERSION_STRING, "version " NOX_VERSION_STRING ", expected " + expected);
  check(std::to_string(NOX_VERSION_MAJOR) + "." + std::to_string(NOX_VERSION_MINOR) + "." +
                std::to_string(NOX_VERSION_PATCH) ==
            NOX_VERSION_STRING,
        "version macros disagree");

  // The C interface's header comes with the package too.
  check(std::strcmp(nox_version(), NOX_VERSION_STRING) == 0,
        std::string("nox_version() ") + nox_version());

  // U+65E5 U+672C, a line feed from a char and one from std::endl, in UTF-8.
  std::ostringstream utf8;
  OutputStreamConverter page("UTF-8", &utf8);
  page << NOX_WIDE("\u65e5\u672c") << '\n' << 42 << std::endl;
  check(hex(utf8.str()) == "e697a5e69cac0a34320a", "utf-8 bytes " + hex(utf8.str()));
  std::ostringstream jis;
  OutputStreamConverter jisPage(ISO_2022_JP, &jis);
  jisPage << NOX_WIDE("\u65e5") << endl;
  check(hex(jis.str()) == "1b2442467c1b284a0a", "iso-2022-jp bytes " + hex(jis.str()));

  // No install folder in this run's registry: the fetch ends at once.
  char host[] = "127.0.0.1";
  char path[] = "/";
  char empty[] = "";
  char* response = nullptr;
  const int result = nox::httpAccess(host, 9, path, 0, empty, 0, nullptr, nullptr, 0, response, 0);
  check(result == nox::kHttpAccessNoLibrary, "httpAccess gave " + std::to_string(result));
  check(response == nullptr, "a response after a failed fetch");
  check(std::strcmp(nox::httpAccessResultText(result), "unknown result") != 0,
        "no text for result " + std::to_string(result));
  nox::httpAccess_free(response);

  std::cout << (failures == 0 ? "consumer: ok" : "consumer: failed") << std::endl;
  return failures == 0 ? 0 : 1;
}
