// fetchpage - an example CGI program of the web console.
//
// GET /cgi-bin/fetchpage?path=/pages/sample.html&charset=x-sjis
//     [&source=utf-8][&unmappable=reference]
//
// Fetches `path` from the upstream web server named in fetchpage.ini beside
// the program (settings.h) through nox::httpAccess, and writes it as an HTML
// page in `charset` through an OutputStreamConverter. One program serves the
// same page in all eight charsets, whatever the system's ANSI code page: the
// converter writes each charset in its own code page. The upstream page is
// taken as text in the ANSI code page (narrow text, as the converter takes
// it), or with source=utf-8 as UTF-8, which the program widens into UTF-16.
// A character that the charset cannot hold becomes "?", or with
// unmappable=reference its HTML numeric character reference, which the
// browser shows as the character itself; the header X-Unmappable-Characters
// says how many there were. Errors give a page of their own: 400 for a bad
// query string,
// 405 for a method other than GET, 500 when the settings are missing, and
// 502 with nox's result code and its text when the fetch fails. Each error
// page also writes one line to standard error, which the web server puts
// into its error log.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "OutputStreamConverter.h"
#include "cgi_HTTPAccess.h"
#include "cgi_request.h"
#include "example_platform.h"
#include "settings.h"
#include "utf8_text.h"

namespace {

// An error page in plain ASCII, and its line in the web server's error log.
// `detail` is our own text, never the request's; `logDetail`, when given,
// stands for it in the log line.
int errorPage(int status, const char* reason, const std::string& detail,
              const std::string& logDetail = std::string()) {
  std::string code = std::to_string(status);
  std::cerr << "fetchpage: " << code << ' ' << reason << ": "
            << (logDetail.empty() ? detail : logDetail) << std::endl;
  std::cout << "Status: " << code << ' ' << reason << "\r\n"
            << "Content-Type: text/html; charset=us-ascii\r\n";
  if (status == 405) {
    std::cout << "Allow: GET\r\n";
  }
  std::cout << "\r\n"
            << "<!DOCTYPE html>\n<html><head><title>" << code << ' ' << reason
            << "</title></head>\n<body><h1>" << code << ' ' << reason << "</h1>\n<p>" << detail
            << "</p></body></html>\n";
  std::cout.flush();
  return 0;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A writable copy of a text for nox's char* parameters.
std::vector<char> writable(const std::string& text) {
  return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

}  // namespace

int main() {
  example::useBinaryOutput();

  std::string method = environment("REQUEST_METHOD");
  if (!method.empty() && method != "GET") {
    return errorPage(405, "Method Not Allowed", "Only GET is served here.");
  }
  example::PageRequest request;
  std::string error;
  if (!example::parsePageRequest(environment("QUERY_STRING"), request, error)) {
    return errorPage(400, "Bad Request", "Bad query string: " + error + ".");
  }
  example::Settings settings;
  example::SettingsError settingsError;
  if (!example::readSettings(settings, settingsError)) {
    return errorPage(500, "Internal Server Error",
                     "The example is not configured: " + settingsError.page + ".",
                     settingsError.log);
  }

  std::vector<char> host = writable(settings.upstreamHost);
  std::vector<char> path = writable(request.path);
  std::vector<char> none = writable("");
  char* response = nullptr;
  int result = nox::httpAccess(host.data(), settings.upstreamPort, path.data(), 0, none.data(), 0,
                               nullptr, nullptr, 0, response, 0);
  if (result != 1) {
    nox::httpAccess_free(response);
    const std::string returned = "nox::httpAccess returned " + std::to_string(result) + " (" +
                                 nox::httpAccessResultText(result) + ")";
    return errorPage(502, "Bad Gateway",
                     "The upstream page could not be fetched: " + returned + ".",
                     returned + " for " + request.path + " from " + settings.upstreamHost + ":" +
                         std::to_string(settings.upstreamPort));
  }

  // The page is converted before it is sent, so that its header can tell
  // how many characters did not make it.
  std::ostringstream body;
  OutputStreamConverter page(request.charset.c_str(), &body);
  if (request.characterReferences) {
    page.setUnmappable(OutputStreamConverter::Unmappable::CHARACTER_REFERENCE);
  }
  if (request.source == example::PageSource::utf8) {
    page << example::widenUtf8(std::string_view(response, std::strlen(response)));
  } else {
    page << response;
  }
  nox::httpAccess_free(response);
  std::cout << "Content-Type: text/html; charset="
            << OutputStreamConverter::getCharEncodingName(page.getCharEncoding()) << "\r\n"
            << "X-Unmappable-Characters: " << page.getUnmappableCount() << "\r\n\r\n"
            << body.str();
  std::cout.flush();
  return 0;
}
