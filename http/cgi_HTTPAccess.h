/// \file cgi_HTTPAccess.h
/// \brief The HTTP fetch for CGI programs of the web console:
/// nox::httpAccess, its result codes and nox::httpAccess_free.
///
/// One call of nox::httpAccess makes one HTTP GET request. The request
/// itself is carried out by the product's HTTP library webfetch.dll, which
/// the fetch loads from `<install folder>\Web\service\` on every call and
/// frees again before it returns (each load matched by one free; webfetch.dll
/// itself stays loaded in the process after its first call). The install
/// folder is the registry value `Local_Path` under
/// `HKEY_LOCAL_MACHINE\SOFTWARE\Quorvantis\Velkarnest\service\Information`
/// (a 32-bit program sees the 32-bit view of the registry: on 64-bit Windows,
/// and in Wine, the key lies under `SOFTWARE\Wow6432Node\...`).
///
/// The response is captured in a temporary file
/// `<install folder>\Temp\htpXXXX.tmp` that the fetch creates and always
/// deletes before it returns. While the DWORD value `debug` under
/// `...\Velkarnest\service\Surge_Notifier` is 1, a copy of each response file
/// is kept beside it with ".log" appended; nox never deletes those copies.
/// Both registry values are read anew on every call.
///
/// Calls on several threads are independent of one another; the fetch keeps
/// no state between calls.
#ifndef NOX_CGI_HTTPACCESS_H
#define NOX_CGI_HTTPACCESS_H

#include "nox_api.h"  // installed beside this header

namespace nox {

/// \brief The results of nox::httpAccess: 1 for success, a negative code
/// otherwise.
///
/// httpAccess returns a plain int with these values. "webfetch's -7" names a
/// failure code of webfetch.dll itself, which the fetch passes on as the
/// result beside it.
enum HttpAccessResult : int {
  /// webfetch.dll answered HTTP 200; `response` holds the body.
  kHttpAccessOk = 1,
  /// No memory for the response (or for the URL); also a response file whose
  /// length cannot be taken.
  kHttpAccessNoMemory = -2,
  /// webfetch.dll refused the URL or the request (webfetch's -3).
  kHttpAccessBadUrl = -3,
  /// The host's or the proxy's name cannot be resolved (webfetch's -4, -5).
  kHttpAccessHostNotFound = -4,
  /// No connection to the server (webfetch's -6).
  kHttpAccessConnectFailed = -5,
  /// HTTP 500, 501, 502, 503 or 504, or a reply that is not valid HTTP
  /// (webfetch's -7).
  kHttpAccessServerError = -6,
  /// The connect or receive time limit ran out (webfetch's -10).
  kHttpAccessTimeout = -7,
  /// The connection broke while the reply arrived (webfetch's -13).
  kHttpAccessReceiveFailed = -8,
  /// HTTP 407, or the proxy refused the credentials or the connection
  /// (webfetch's -9, -11).
  kHttpAccessProxyFailed = -10,
  /// Any other HTTP status (401, 404, 505 ...) or value, another failure of
  /// the HTTP stack (webfetch's -12) or a body over its size limit
  /// (webfetch's -15).
  kHttpAccessOtherFailure = -11,
  /// HTTP 400: the server refused the request.
  kHttpAccessHttpBadRequest = -12,
  /// webfetch.dll cannot be loaded or has no export "Get"; also when the
  /// install folder cannot be read from the registry, or a path built on it
  /// would not fit in 260 characters (then nothing was created or loaded).
  kHttpAccessNoLibrary = -20,
  /// The temporary response file cannot be created, or after a 200 it cannot
  /// be opened for reading or read to its end; also webfetch.dll could not
  /// open or write it
  /// (webfetch's -1, -2).
  kHttpAccessFileFailed = -21,
  /// The request could not be sent (webfetch's -8).
  kHttpAccessSendFailed = -22,
  /// webfetch.dll cannot start its HTTP stack (webfetch's -14).
  kHttpAccessStackUnavailable = -23,
};

/// \cond INTERNAL
namespace detail {
struct ResultText {
  int result;
  const char* text;
};
// One row per result of nox, with its text; the last two are codes of the C
// interface (nox.h) only. httpAccessResultText and nox_result_text read it.
// clang-format off
static const ResultText kResultTexts[] = {
    {kHttpAccessOk,               "success"},
    {kHttpAccessNoMemory,         "out of memory"},
    {kHttpAccessBadUrl,           "bad URL or request"},
    {kHttpAccessHostNotFound,     "host or proxy not found"},
    {kHttpAccessConnectFailed,    "connection to the server failed"},
    {kHttpAccessServerError,      "server error or bad reply"},
    {kHttpAccessTimeout,          "timed out"},
    {kHttpAccessReceiveFailed,    "connection broke while receiving"},
    {kHttpAccessProxyFailed,      "proxy refused the request"},
    {kHttpAccessOtherFailure,     "other HTTP status or failure"},
    {kHttpAccessHttpBadRequest,   "HTTP 400 from the server"},
    {kHttpAccessNoLibrary,        "webfetch.dll or the install folder not found"},
    {kHttpAccessFileFailed,       "response file failed"},
    {kHttpAccessSendFailed,       "request could not be sent"},
    {kHttpAccessStackUnavailable, "HTTP stack unavailable"},
    {-30,                         "the converter's output refused its bytes"},
    {-31,                         "bad argument"},
};  // kResultTexts[i]: the i-th result that has a text
// clang-format on
}  // namespace detail
/// \endcond

/// \brief A short English text for a result of nox::httpAccess, for logs and
/// error pages: "HTTP 400 from the server" for -12, and so on.
///
/// \param result a value that httpAccess returned (or a function of nox.h).
/// \return a static text; "unknown result" for a value that nox never
///         returns.
inline const char* httpAccessResultText(int result) {
  for (const detail::ResultText& row : detail::kResultTexts) {
    if (row.result == result) {
      return row.text;
    }
  }
  return "unknown result";
}

/// \brief Fetches `http://<host><path>` from `host` at `port`.
///
/// \param host        the host: a name, an IPv4 address, or an IPv6 address
///                    with or without square brackets ("::1", "[::1]",
///                    "[fe80::1]:80" - a port after the brackets is dropped).
///                    Must not be null. An IPv6 address is put into the URL in
///                    brackets; so is any other text with a ":" and no
///                    brackets ("srv01:80"), so give the port in `port` only.
///                    Also written unchanged into the log server's lines.
/// \param port        the TCP port to connect to; the URL itself carries no
///                    port.
/// \param path        the rest of the URL, placed right after the host:
///                    "/index.html", "/cgi/x?a=1". Must not be null. Passed on
///                    unchanged (not escaped).
/// \param extraOn     non-zero: pass `extraText` and `extraNumber` on to
///                    webfetch.dll (its proxy host and port); 0: they are
///                    ignored.
/// \param extraText   see `extraOn`; never read by nox itself.
/// \param extraNumber see `extraOn`.
/// \param textC       passed on to webfetch.dll (its proxy user); null or ""
///                    for none. At most 127 characters: a longer text is not
///                    passed on (as if "").
/// \param textD       likewise (its proxy password). nox never logs it.
/// \param reserved    ignored; pass 0.
/// \param response    out: set to null on entry. After a result of 1 it
///                    points to the response body followed by one zero byte.
///                    The body may itself contain zero bytes; nox hands out no
///                    length. Null after any other result.
/// \param extraFlag   non-zero together with a non-zero `extraOn`: ask
///                    webfetch.dll to answer the proxy's challenge with
///                    `textC` and `textD`.
/// \return 1 (kHttpAccessOk) or one of the negative codes of
///         HttpAccessResult; httpAccessResultText gives a short text for each.
///
/// Who frees what: the buffer in `response` belongs to the caller and must be
/// released with nox::httpAccess_free (never free() or delete: it comes from
/// nox's own C heap, which need not be the caller's). All argument texts stay
/// the caller's; nox does not change them (the parameters are plain char* for
/// the callers' sake) and keeps no pointer to them after the return.
///
/// An allocation failure inside the fetch leaves it as std::bad_alloc; the
/// library is unloaded and the temporary file deleted on the way.
NOX_API int httpAccess(char* host, int port, char* path, int extraOn, char* extraText,
                       int extraNumber, char* textC, char* textD, int reserved, char*& response,
                       int extraFlag);

/// \brief Releases a buffer that httpAccess handed out. A null pointer is
/// ignored.
NOX_API void httpAccess_free(void* buffer);

}  // namespace nox

#endif  // NOX_CGI_HTTPACCESS_H
