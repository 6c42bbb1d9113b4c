// transport_curl.cpp - one GET over libcurl (POSIX).
#include <curl/curl.h>

#include <cstring>

#include "transport.h"
#include "webfetch/abi.h"

namespace webfetch {
namespace {

struct Reply {
  std::FILE* body = nullptr;
  std::string location;
  unsigned long long written = 0;  // bytes of the body so far
  unsigned long long maxBody = 0;  // Limits::maxBodyBytes
  bool tooLarge = false;           // the body went over maxBody
  unsigned long headerBytes = 0;   // header lines so far, status lines included
  bool headersTooLarge = false;    // they went over kMaxHeaderBytes
  bool outOfMemory = false;        // a callback could not allocate
  Clock::time_point lastPiece;     // when the latest piece of the reply arrived
};

// libcurl calls back from C frames, which no exception may cross: each
// callback runs its work through here, and an allocation failure stops the
// transfer (a short count) and is reported once the transfer has ended.
template <typename Work>
size_t guarded(Reply* reply, Work work) noexcept {
  try {
    return work();
  } catch (...) {
    // Only std::bad_alloc can arise in the callbacks' work.
    reply->outOfMemory = true;
    return 0;
  }
}

size_t appendBody(Reply* reply, const char* data, size_t bytes) {
  reply->lastPiece = Clock::now();
  if (reply->written + bytes > reply->maxBody) {
    // A short count makes libcurl stop the transfer.
    reply->tooLarge = true;
    return 0;
  }
  reply->written += bytes;
  return std::fwrite(data, 1, bytes, reply->body);
}

// Keeps the Location of the latest reply; a new status line starts afresh
// (an interim 407 or 100 carries nothing of the final reply).
size_t takeHeaderLine(Reply* reply, const char* data, size_t bytes) {
  reply->lastPiece = Clock::now();
  if (bytes > kMaxHeaderBytes - reply->headerBytes) {
    // A short count makes libcurl stop the transfer.
    reply->headersTooLarge = true;
    return 0;
  }
  reply->headerBytes += static_cast<unsigned long>(bytes);
  size_t length = bytes;
  while (length > 0 && (data[length - 1] == '\r' || data[length - 1] == '\n')) {
    --length;
  }
  if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    reply->location.clear();
  } else if (length > 9 && strncasecmp(data, "location:", 9) == 0) {
    size_t start = 9;
    while (start < length && (data[start] == ' ' || data[start] == '\t')) {
      ++start;
    }
    reply->location.assign(data + start, length - start);
  }
  return bytes;
}

size_t writeBody(char* data, size_t size, size_t count, void* context) noexcept {
  Reply* reply = static_cast<Reply*>(context);
  return guarded(reply, [&] { return appendBody(reply, data, size * count); });
}

size_t readHeader(char* data, size_t size, size_t count, void* context) noexcept {
  Reply* reply = static_cast<Reply*>(context);
  return guarded(reply, [&] { return takeHeaderLine(reply, data, size * count); });
}

std::int32_t mapCurlError(CURLcode code, bool viaProxy) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return kHostNotFound;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kProxyNotFound;
    case CURLE_COULDNT_CONNECT:
      return viaProxy ? kProxyConnectFailed : kConnectFailed;
    case CURLE_OPERATION_TIMEDOUT:
      return kTimeout;
    case CURLE_WRITE_ERROR:
      return kFileWriteFailed;
    case CURLE_SEND_ERROR:
      return kSendFailed;
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return kReceiveFailed;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_CONTENT_ENCODING:
      return kBadReply;
    case CURLE_URL_MALFORMAT:
      return kBadRequest;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      return kStackUnavailable;
    default:
      return kOtherFailure;
  }
}

// "http://host:port" for libcurl, with brackets around an IPv6 literal.
std::string proxyUrl(const Proxy& proxy) {
  bool ipv6 = proxy.host.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + proxy.host + "]" : proxy.host) + ":" +
         std::to_string(proxy.port);
}

class Easy {
 public:
  Easy() : handle_(curl_easy_init()) {}
  ~Easy() {
    if (handle_) {
      curl_easy_cleanup(handle_);
    }
  }
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;
  CURL* get() const { return handle_; }

 private:
  CURL* handle_;
};

// A multi handle that drives one easy handle; it lets the transfer wait in
// steps of our choosing, so that the limits hold to the millisecond (libcurl's
// own receive limit, the low-speed time, counts in whole seconds, and
// curl_easy_perform looks at it about once a second).
class Multi {
 public:
  explicit Multi(CURL* easy) : handle_(curl_multi_init()), easy_(easy) {
    added_ = handle_ && curl_multi_add_handle(handle_, easy_) == CURLM_OK;
  }
  ~Multi() {
    if (added_) {
      curl_multi_remove_handle(handle_, easy_);
    }
    if (handle_) {
      curl_multi_cleanup(handle_);
    }
  }
  Multi(const Multi&) = delete;
  Multi& operator=(const Multi&) = delete;
  CURLM* get() const { return added_ ? handle_ : nullptr; }

 private:
  CURLM* handle_;
  CURL* easy_;
  bool added_ = false;
};

// When the connection to the server or proxy was made, or a default time
// point while it is not made yet.
Clock::time_point connectedAt(CURL* curl, Clock::time_point started) {
  curl_off_t micros = 0;
  if (curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &micros) != CURLE_OK || micros <= 0) {
    return Clock::time_point();
  }
  return started + std::chrono::microseconds(micros);
}

// Runs the transfer until it ends, the deadline passes or no piece of the
// reply arrives for `receiveMs` once connected. Sets `code` to libcurl's
// result of a transfer that ended; returns 0, kTimeout or kStackUnavailable.
std::int32_t runTransfer(CURL* curl, const Reply& reply, long receiveMs, const Deadline& deadline,
                         CURLcode& code) {
  Multi multi(curl);
  if (!multi.get()) {
    return kStackUnavailable;
  }
  const Clock::time_point started = Clock::now();
  for (;;) {
    int running = 0;
    CURLMcode step = curl_multi_perform(multi.get(), &running);
    if (step != CURLM_OK) {
      return step == CURLM_OUT_OF_MEMORY ? kStackUnavailable : kOtherFailure;
    }
    if (running == 0) {
      break;
    }
    const Clock::time_point now = Clock::now();
    Clock::time_point until = deadline.end();
    const Clock::time_point connected = connectedAt(curl, started);
    if (connected != Clock::time_point()) {
      const Clock::time_point quiet = reply.lastPiece > connected ? reply.lastPiece : connected;
      if (receiveMs < millisecondsBetween(quiet, until)) {
        until = quiet + std::chrono::milliseconds(receiveMs);
      }
    }
    const long waitMs = millisecondsBetween(now, until);
    if (waitMs == 0) {
      return kTimeout;
    }
    if (curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(waitMs), nullptr) != CURLM_OK) {
      return kOtherFailure;
    }
  }
  int queued = 0;
  for (CURLMsg* message = curl_multi_info_read(multi.get(), &queued); message;
       message = curl_multi_info_read(multi.get(), &queued)) {
    if (message->msg == CURLMSG_DONE) {
      code = message->data.result;
      return 0;
    }
  }
  return kOtherFailure;
}

}  // namespace

std::int32_t transportGet(const Request& request, const Target& target, std::FILE* body,
                          std::string& location, const Deadline& deadline) {
  const long remainingMs = deadline.remainingMs();
  if (remainingMs == 0) {
    return kTimeout;
  }
  Easy easy;
  CURL* curl = easy.get();
  if (!curl) {
    return kStackUnavailable;
  }

  std::string url = "http://" + target.urlHost + target.pathAndQuery;
  Reply reply;
  reply.body = body;
  reply.maxBody = static_cast<unsigned long long>(request.limits.maxBodyBytes);
  bool ok =
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_PORT, static_cast<long>(request.port)) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      // The path goes out as given, as WinHTTP sends it.
      curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_USERAGENT, "webfetch") == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.limits.connectMs) == CURLE_OK &&
      // What is left of the call's limit; runTransfer holds the receive limit.
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, remainingMs) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply) == CURLE_OK;

  // An empty proxy also keeps libcurl from taking one from the environment.
  std::string proxy = request.proxy.on ? proxyUrl(request.proxy) : "";
  ok = ok && curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK;
  if (ok && request.proxy.answerChallenge) {
    // More than one scheme: libcurl first asks without credentials and
    // answers the scheme that the proxy's challenge names.
    ok = curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, request.proxy.user.c_str()) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str()) == CURLE_OK;
  }
  if (!ok) {
    return kStackUnavailable;
  }

  CURLcode code = CURLE_OK;
  std::int32_t stopped = runTransfer(curl, reply, request.limits.receiveMs, deadline, code);
  if (reply.outOfMemory) {
    return kStackUnavailable;
  }
  if (reply.tooLarge) {
    return kReplyTooLarge;
  }
  if (stopped != 0) {
    return stopped;
  }
  // libcurl refuses a single header line above its own limit (100 KiB) as
  // "out of memory"; once the reply has begun, that is the server's fault.
  if (reply.headersTooLarge || (code == CURLE_OUT_OF_MEMORY && reply.headerBytes > 0)) {
    return kBadReply;
  }
  if (code != CURLE_OK) {
    return mapCurlError(code, request.proxy.on);
  }
  long status = 0;
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
    return kOtherFailure;
  }
  if (status == 407 && request.proxy.answerChallenge) {
    return kProxyAuthFailed;
  }
  if (status <= 0) {
    return kBadReply;
  }
  location = reply.location;
  return static_cast<std::int32_t>(status);
}

}  // namespace webfetch
