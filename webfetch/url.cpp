// url.cpp - the URLs that Get takes and the redirects that it follows,
// without any HTTP stack.
#include "url.h"

#include <cstring>
#include <string_view>

#include "ascii_case.h"
#include "webfetch/host_syntax.h"

namespace webfetch {
namespace {

// Turns URL text into a Target and resolves a redirect's location against the Target it came from.
// A URL passes the length, character and scheme checks first, then its authority is split off and
// checked, and the remainder becomes the encoded path and query. Redirects are first rebuilt as
// absolute URLs and sent through that same parser, so they meet the same rules before host and
// port are compared. Nothing is shared between calls, and the caller's Target is written only on
// success.
constexpr std::size_t kMaxUrl = 8192;

bool isControlOrSpace(unsigned char c) { return c <= 0x20 || c == 0x7F; }

bool startsWithIgnoringCase(const std::string& text, const char* prefix) {
  std::size_t n = std::strlen(prefix);
  return text.size() >= n &&
         nox::platform::sameIgnoringAsciiCase(std::string_view(text).substr(0, n), prefix);
}

// A decimal port of 1 to 65535; -1 otherwise.
int parsePort(const std::string& digits) {
  // Five digits keep the value at 99999 or less, so the sum cannot overflow. Leading zeros count
  // as digits: "00080" gives 80, "000080" gives -1.
  if (digits.empty() || digits.size() > 5) {
    return -1;
  }
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return -1;
    }
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= kMaxPort ? value : -1;
}

// Percent-encodes bytes of 0x80 and above and cuts a fragment; the other
// bytes stand as they are (they are already checked for spaces and controls).
std::string encodePath(const std::string& raw) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : raw) {
    if (c == '#') {
      break;
    }
    if (c >= 0x80) {
      out += '%';
      // The high half of the byte comes first: 0xC3 becomes "%C3". A '%' already in the text is
      // copied, so existing escapes are not encoded twice.
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  // A URL may go straight from host to query: "?q=1" becomes "/?q=1", and an empty path becomes
  // "/".
  if (out.empty() || out[0] != '/') {
    out.insert(out.begin(), '/');
  }
  return out;
}

// Splits an authority into its host and optional port text. False when it
// carries user information, or when its host is not one of the forms of
// host_syntax.h.
bool splitAuthority(const std::string& authority, Target& out, std::string& portText) {
  if (authority.empty() || authority.find('@') != std::string::npos) {
    return false;
  }
  std::string host;
  std::string rest;
  if (authority[0] == '[') {
    std::size_t close = authority.find(']');
    // A close of 1 means "[]", an address with nothing in it.
    if (close == std::string::npos || close == 1) {
      return false;
    }
    host = authority.substr(0, close + 1);
    rest = authority.substr(close + 1);
    out.connectHost = authority.substr(1, close - 1);
  } else {
    std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    rest = colon == std::string::npos ? "" : authority.substr(colon);
    out.connectHost = host;
  }
  if (!isUrlHost(host)) {
    return false;
  }
  if (!rest.empty()) {
    // Only a port may follow the bracket, so "[::1]80" is refused.
    if (rest[0] != ':') {
      return false;
    }
    portText = rest.substr(1);
    if (parsePort(portText) < 0) {
      return false;
    }
  }
  out.urlHost = host;
  return true;
}

bool parseWithPort(const std::string& url, Target& out, std::string& portText) {
  if (url.size() > kMaxUrl || hasControlOrSpace(url)) {
    return false;
  }
  if (!startsWithIgnoringCase(url, "http://")) {
    return false;
  }
  std::string rest = url.substr(7);
  // The authority ends at the first of these, so an '@' or ':' later in the path or query is not
  // taken for user information or a port.
  std::size_t end = rest.find_first_of("/?#");
  Target parsed;
  if (!splitAuthority(rest.substr(0, end), parsed, portText)) {
    return false;
  }
  parsed.pathAndQuery = encodePath(end == std::string::npos ? "" : rest.substr(end));
  out = parsed;
  return true;
}

// Resolves the "." and ".." segments of a path that starts with '/'; the
// query stays as it is.
std::string removeDotSegments(const std::string& pathAndQuery) {
  std::size_t queryStart = pathAndQuery.find('?');
  std::string path = pathAndQuery.substr(0, queryStart);
  std::string query = queryStart == std::string::npos ? "" : pathAndQuery.substr(queryStart);
  std::string out;
  std::size_t pos = 1;
  bool endsInFolder = false;
  // With <=, a trailing slash yields one last empty segment, which keeps "/a/" from shrinking to
  // "/a".
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) {
      next = path.size();
    }
    std::string segment = path.substr(pos, next - pos);
    endsInFolder = segment == "." || segment == "..";
    if (segment == "..") {
      // Drops the last segment kept: for "/a/b/../c", out goes from "/a/b" to "/a", then "/a/c".
      // At the root out is already empty and stays so.
      std::size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (segment != ".") {
      out += '/';
      out += segment;
    }
    pos = next + 1;
  }
  // A final dot segment names a folder: "/a/b/.." gives "/a/".
  if (out.empty() || endsInFolder) {
    out += '/';
  }
  return out + query;
}

}  // namespace

bool hasControlOrSpace(const std::string& text) {
  for (unsigned char c : text) {
    if (isControlOrSpace(c)) {
      return true;
    }
  }
  return false;
}

bool parseHttpUrl(const std::string& url, Target& out) {
  std::string portText;
  return parseWithPort(url, out, portText);
}

bool redirectTarget(const Target& current, int port, const std::string& location, Target& out) {
  if (location.empty() || hasControlOrSpace(location)) {
    return false;
  }
  std::string absolute;
  if (location.size() >= 2 && location[0] == '/' && location[1] == '/') {
    absolute = "http:" + location;
  } else if (location[0] == '/') {
    absolute = "http://" + current.urlHost + location;
  } else if (location.find("://") != std::string::npos ||
             location.find(':') < location.find_first_of("/?#")) {
    absolute = location;  // has a scheme of its own
  } else {
    std::string base = current.pathAndQuery.substr(0, current.pathAndQuery.find('?'));
    if (location[0] == '?') {
      absolute = "http://" + current.urlHost + base + location;
    } else {
      // Replaces what follows the last slash: "/a/b?x" with "c" gives "/a/c", while "?y" above
      // gives "/a/b?y".
      absolute = "http://" + current.urlHost + base.substr(0, base.rfind('/') + 1) + location;
    }
  }
  Target next;
  std::string portText;
  if (!parseWithPort(absolute, next, portText)) {
    return false;
  }
  if (!nox::platform::sameIgnoringAsciiCase(next.urlHost, current.urlHost)) {
    return false;
  }
  // Ports compare as numbers, so ":0080" matches 80. A location without a port passes, which
  // covers those built from urlHost, as it holds none.
  if (!portText.empty() && parsePort(portText) != port) {
    return false;
  }
  next.pathAndQuery = removeDotSegments(next.pathAndQuery);
  out = next;
  return true;
}

}  // namespace webfetch
