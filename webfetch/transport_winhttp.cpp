// transport_winhttp.cpp - one GET over WinHTTP (Windows).
#include <windows.h>
#include <winhttp.h>

#include <vector>

#include "transport.h"
#include "webfetch/abi.h"

namespace webfetch {
namespace {

// Text of the ANSI code page as UTF-16; empty when it cannot be converted.
std::wstring widen(const std::string& text) {
  if (text.empty()) {
    return std::wstring();
  }
  int units =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (units <= 0) {
    return std::wstring();
  }
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], units);
  return out;
}

void wipe(std::wstring& text) {
  if (!text.empty()) {
    SecureZeroMemory(&text[0], text.size() * sizeof(wchar_t));
  }
  text.clear();
}

class Handle {
 public:
  explicit Handle(HINTERNET handle) : handle_(handle) {}
  ~Handle() {
    if (handle_) {
      WinHttpCloseHandle(handle_);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
};

// WSAETIMEDOUT, which some WinHTTP versions pass on from the socket.
constexpr DWORD kSocketTimedOut = 10060;

enum class Phase { connect, send, receive };

std::int32_t mapError(DWORD error, Phase phase, bool viaProxy) {
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return viaProxy ? kProxyNotFound : kHostNotFound;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return viaProxy ? kProxyConnectFailed : kConnectFailed;
    case ERROR_WINHTTP_TIMEOUT:
    case ERROR_TIMEOUT:
    case ERROR_SEM_TIMEOUT:
    case kSocketTimedOut:
      return kTimeout;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_HEADER_NOT_FOUND:
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
    case ERROR_WINHTTP_CHUNKED_ENCODING_HEADER_SIZE_OVERFLOW:
      return kBadReply;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return kBadRequest;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return phase == Phase::send ? kSendFailed : kReceiveFailed;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kStackUnavailable;
    default:
      return kOtherFailure;
  }
}

std::int32_t lastError(Phase phase, bool viaProxy) {
  return mapError(GetLastError(), phase, viaProxy);
}

DWORD statusOf(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  return status;
}

// The length of the reply's headers in characters, status line included.
DWORD headerLengthOf(HINTERNET request) {
  DWORD size = 0;  // in bytes of UTF-16
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  return size / sizeof(wchar_t);
}

// The Location header in ASCII; empty when there is none or it is not ASCII.
std::string locationOf(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
    return std::string();
  }
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                           buffer.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::string();
  }
  std::string out;
  for (const wchar_t* p = buffer.data(); *p; ++p) {
    if (*p > 0x7E) {
      return std::string();
    }
    out += static_cast<char>(*p);
  }
  return out;
}

// Answers the proxy's challenge with the record's user and password; false
// when the challenge names no scheme that we answer.
bool setProxyCredentials(HINTERNET request, const Proxy& proxy) {
  DWORD supported = 0, first = 0, target = 0;
  if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target)) {
    return false;
  }
  DWORD scheme = (supported & WINHTTP_AUTH_SCHEME_DIGEST)  ? WINHTTP_AUTH_SCHEME_DIGEST
                 : (supported & WINHTTP_AUTH_SCHEME_BASIC) ? WINHTTP_AUTH_SCHEME_BASIC
                                                           : 0;
  if (scheme == 0) {
    return false;
  }
  std::wstring user = widen(proxy.user);
  std::wstring password = widen(proxy.password);
  BOOL ok = WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, user.c_str(),
                                  password.c_str(), nullptr);
  wipe(password);
  return ok != FALSE;
}

// Copies the reply's body into `body`. WinHTTP's own time limits hold for
// each read only, so the call's deadline and the body's size are checked
// here.
std::int32_t copyBody(HINTERNET http, std::FILE* body, const Request& request,
                      const Deadline& deadline) {
  const bool viaProxy = request.proxy.on;
  const unsigned long long maxBody = static_cast<unsigned long long>(request.limits.maxBodyBytes);
  unsigned long long written = 0;
  std::vector<char> buffer(16384);
  for (;;) {
    // Only what has arrived is read: a read of a whole buffer may wait for
    // it to fill, byte by slow byte, and never come back to the checks.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(http, &available)) {
      return lastError(Phase::receive, viaProxy);
    }
    if (available == 0) {
      return 0;
    }
    const DWORD wanted = available < buffer.size() ? available : static_cast<DWORD>(buffer.size());
    DWORD got = 0;
    if (!WinHttpReadData(http, buffer.data(), wanted, &got)) {
      return lastError(Phase::receive, viaProxy);
    }
    if (got == 0) {
      return 0;
    }
    if (written + got > maxBody) {
      return kReplyTooLarge;
    }
    written += got;
    if (std::fwrite(buffer.data(), 1, got, body) != got) {
      return kFileWriteFailed;
    }
    if (deadline.remainingMs() == 0) {
      return kTimeout;
    }
  }
}

// The smaller of a limit and what is left of the call's deadline, for
// WinHTTP's time limits, which count in milliseconds and hold per operation;
// at least 1, since WinHTTP takes 0 for no limit at all.
int boundedBy(long limitMs, const Deadline& deadline) {
  const long remaining = deadline.remainingMs();
  const long bounded = limitMs < remaining ? limitMs : remaining;
  return static_cast<int>(bounded > 0 ? bounded : 1);
}

// Sets the connect and receive limits of `handle` for its next operations,
// bounded by what is left of the call.
void applyLimits(HINTERNET handle, const Request& request, const Deadline& deadline) {
  const int connectMs = boundedBy(request.limits.connectMs, deadline);
  const int receiveMs = boundedBy(request.limits.receiveMs, deadline);
  WinHttpSetTimeouts(handle, connectMs, connectMs, receiveMs, receiveMs);
}

}  // namespace

std::int32_t transportGet(const Request& request, const Target& target, std::FILE* body,
                          std::string& location, const Deadline& deadline) {
  if (deadline.remainingMs() == 0) {
    return kTimeout;
  }
  const bool viaProxy = request.proxy.on;
  bool ipv6Proxy = request.proxy.host.find(':') != std::string::npos;
  std::wstring proxyName =
      viaProxy ? widen((ipv6Proxy ? "[" + request.proxy.host + "]" : request.proxy.host) + ":" +
                       std::to_string(request.proxy.port))
               : std::wstring();
  Handle session(WinHttpOpen(
      L"webfetch", viaProxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
      viaProxy ? proxyName.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.get()) {
    return kStackUnavailable;
  }
  applyLimits(session.get(), request, deadline);

  std::wstring host = widen(target.connectHost);
  Handle connection(
      WinHttpConnect(session.get(), host.c_str(), static_cast<INTERNET_PORT>(request.port), 0));
  if (!connection.get()) {
    return lastError(Phase::connect, viaProxy);
  }

  std::wstring path = widen(target.pathAndQuery);
  Handle http(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                 WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
  if (!http.get()) {
    return lastError(Phase::connect, viaProxy);
  }

  // Redirects are followed by the caller, which checks where they lead; the
  // user's own Windows credentials are never offered to anyone.
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(http.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  // The wait for the reply's headers has a limit of its own; without it
  // some WinHTTP versions wait for a silent server without end.
  DWORD receiveLimit = static_cast<DWORD>(boundedBy(request.limits.receiveMs, deadline));
  WinHttpSetOption(http.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receiveLimit,
                   sizeof receiveLimit);
  DWORD maxHeaders = kMaxHeaderBytes;
  WinHttpSetOption(http.get(), WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &maxHeaders,
                   sizeof maxHeaders);
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttpSetOption(http.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);

  bool answered = false;
  DWORD status = 0;
  for (;;) {
    // Each exchange (the answer to a proxy's challenge is a second one) gets
    // no more than what is left of the call.
    applyLimits(http.get(), request, deadline);
    if (!WinHttpSendRequest(http.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                            0, 0, 0)) {
      return lastError(Phase::send, viaProxy);
    }
    if (!WinHttpReceiveResponse(http.get(), nullptr)) {
      return lastError(Phase::receive, viaProxy);
    }
    status = statusOf(http.get());
    // Some WinHTTP versions (Wine's) take headers of any size; the limit
    // holds all the same.
    if (status == 0 || headerLengthOf(http.get()) > kMaxHeaderBytes) {
      return kBadReply;
    }
    if (status != 407 || !request.proxy.answerChallenge) {
      break;
    }
    if (answered) {
      return kProxyAuthFailed;
    }
    if (!setProxyCredentials(http.get(), request.proxy)) {
      return kProxyAuthFailed;
    }
    answered = true;
  }

  std::int32_t copied = copyBody(http.get(), body, request, deadline);
  if (copied != 0) {
    return copied;
  }
  location = locationOf(http.get());
  return static_cast<std::int32_t>(status);
}

}  // namespace webfetch
