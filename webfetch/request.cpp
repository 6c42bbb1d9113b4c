// request.cpp - checking the record and the URLs, without any HTTP stack.
#include "request.h"

#include <cstdlib>
#include <cstring>

#include "host_syntax.h"
#include "webfetch_codes.h"

namespace webfetch {
namespace {

constexpr std::size_t kMaxUrl = 8192;
constexpr int kMaxPort = 65535;

bool isControlOrSpace(unsigned char c) { return c <= 0x20 || c == 0x7F; }

bool hasControlOrSpace(const std::string& text) {
  for (unsigned char c : text) {
    if (isControlOrSpace(c)) {
      return true;
    }
  }
  return false;
}

// The length of a 128-byte text field, or -1 when it holds no terminator.
int fieldLength(const char (&field)[nox::kFetchTextField]) {
  const void* end = std::memchr(field, '\0', sizeof field);
  return end ? static_cast<int>(static_cast<const char*>(end) - field) : -1;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') {
      x = static_cast<char>(x - 'A' + 'a');
    }
    if (y >= 'A' && y <= 'Z') {
      y = static_cast<char>(y - 'A' + 'a');
    }
    if (x != y) {
      return false;
    }
  }
  return true;
}

bool startsWithIgnoringCase(const std::string& text, const char* prefix) {
  std::size_t n = std::strlen(prefix);
  return text.size() >= n && equalsIgnoringCase(text.substr(0, n), prefix);
}

// A decimal port of 1 to 65535; -1 otherwise.
int parsePort(const std::string& digits) {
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
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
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
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) {
      next = path.size();
    }
    std::string segment = path.substr(pos, next - pos);
    endsInFolder = segment == "." || segment == "..";
    if (segment == "..") {
      std::size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (segment != ".") {
      out += '/';
      out += segment;
    }
    pos = next + 1;
  }
  if (out.empty() || endsInFolder) {
    out += '/';
  }
  return out + query;
}

long limitFromEnvironment(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) {
    return fallback;
  }
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  return (*end == '\0' && value > 0) ? value : fallback;
}

}  // namespace

Request::~Request() { wipe(proxy.password); }

void wipe(std::string& text) {
  // Through a volatile reference, so that the stores are not dropped as
  // dead before the release.
  for (char& c : text) {
    static_cast<volatile char&>(c) = '\0';
  }
  text.clear();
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
      absolute = "http://" + current.urlHost + base.substr(0, base.rfind('/') + 1) + location;
    }
  }
  Target next;
  std::string portText;
  if (!parseWithPort(absolute, next, portText)) {
    return false;
  }
  if (!equalsIgnoringCase(next.urlHost, current.urlHost)) {
    return false;
  }
  if (!portText.empty() && parsePort(portText) != port) {
    return false;
  }
  next.pathAndQuery = removeDotSegments(next.pathAndQuery);
  out = next;
  return true;
}

Limits readLimits() {
  Limits limits;
  limits.connectMs = limitFromEnvironment("WEBFETCH_CONNECT_TIMEOUT_MS", limits.connectMs);
  limits.receiveMs = limitFromEnvironment("WEBFETCH_RECEIVE_TIMEOUT_MS", limits.receiveMs);
  limits.totalMs = limitFromEnvironment("WEBFETCH_TOTAL_TIMEOUT_MS", limits.totalMs);
  limits.maxBodyBytes = limitFromEnvironment("WEBFETCH_MAX_BODY_BYTES", limits.maxBodyBytes);
  return limits;
}

std::int32_t readRequest(const nox::FetchRequest& record, Request& out) {
  if (!record.url || !record.outFile || !*record.outFile) {
    return kBadRequest;
  }
  if (record.port < 1 || record.port > kMaxPort) {
    return kBadRequest;
  }
  if (!parseHttpUrl(record.url, out.target)) {
    return kBadRequest;
  }
  out.port = record.port;
  out.outFile = record.outFile;
#if !defined(_WIN32)
  // The fetch writes its paths in the product's Windows form also on POSIX,
  // where every backslash stands for a '/'.
  for (char& c : out.outFile) {
    if (c == '\\') {
      c = '/';
    }
  }
#endif
  out.limits = readLimits();

  if (record.extraOn == 1) {
    if (!record.extraText || !*record.extraText) {
      return kBadRequest;
    }
    std::string proxyHost = record.extraText;
    if (hasControlOrSpace(proxyHost) || proxyHost.find('@') != std::string::npos) {
      return kBadRequest;
    }
    if (record.extraNumber < 1 || record.extraNumber > kMaxPort) {
      return kBadRequest;
    }
    // A bracketed IPv6 literal is taken without its brackets.
    if (proxyHost.size() > 2 && proxyHost.front() == '[' && proxyHost.back() == ']') {
      proxyHost = proxyHost.substr(1, proxyHost.size() - 2);
    }
    out.proxy.on = true;
    out.proxy.host = proxyHost;
    out.proxy.port = record.extraNumber;

    if (record.options & nox::kFetchOptionProxyAuth) {
      int userLength = fieldLength(record.textC);
      int passwordLength = fieldLength(record.textD);
      if (userLength < 0 || passwordLength < 0) {
        return kBadRequest;
      }
      if (userLength > 0) {
        out.proxy.answerChallenge = true;
        out.proxy.user.assign(record.textC, static_cast<std::size_t>(userLength));
        out.proxy.password.assign(record.textD, static_cast<std::size_t>(passwordLength));
      }
    }
  }
  return 0;
}

}  // namespace webfetch
