// request.cpp - checking the record, without any HTTP stack.
#include "request.h"

#include <cstdlib>
#include <cstring>

#include "posix/path_map.h"
#include "webfetch/abi.h"

namespace webfetch {
namespace {

// The length of a 128-byte text field, or -1 when it holds no terminator.
int fieldLength(const char (&field)[kTextField]) {
  const void* end = std::memchr(field, '\0', sizeof field);
  return end ? static_cast<int>(static_cast<const char*>(end) - field) : -1;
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

Limits readLimits() {
  Limits limits;
  limits.connectMs = limitFromEnvironment("WEBFETCH_CONNECT_TIMEOUT_MS", limits.connectMs);
  limits.receiveMs = limitFromEnvironment("WEBFETCH_RECEIVE_TIMEOUT_MS", limits.receiveMs);
  limits.totalMs = limitFromEnvironment("WEBFETCH_TOTAL_TIMEOUT_MS", limits.totalMs);
  limits.maxBodyBytes = limitFromEnvironment("WEBFETCH_MAX_BODY_BYTES", limits.maxBodyBytes);
  return limits;
}

std::int32_t readRequest(const FetchRequest& record, Request& out) {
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
  // where every backslash stands for a '/', as in the library itself.
  out.outFile = nox::platform::posix::mapPath(record.outFile);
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

    if (record.options & kOptionProxyAuth) {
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
