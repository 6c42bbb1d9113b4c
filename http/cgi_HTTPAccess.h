// cgi_HTTPAccess.h - the HTTP fetch for CGI programs of the web console.
//
// One call of nox::httpAccess makes one HTTP GET request. The request itself is
// carried out by the product's HTTP library webfetch.dll, which the fetch loads
// from "<install folder>\Web\service\" on every call and unloads again before
// it returns. The install folder is the registry value "Local_Path" under
// HKEY_LOCAL_MACHINE\SOFTWARE\Quorvantis\Velkarnest\service\Information.
//
// The response is captured in a temporary file "<install folder>\Temp\htpXXXX.tmp"
// that the fetch creates and always deletes before it returns. While the DWORD
// value "debug" under ...\Velkarnest\service\Surge_Notifier is 1, a copy of each
// response file is kept beside it with ".log" appended; nox never deletes those
// copies. Both registry values are read anew on every call.
//
// Calls on several threads are independent of one another; the fetch keeps no
// state between calls.
#ifndef NOX_CGI_HTTPACCESS_H
#define NOX_CGI_HTTPACCESS_H

#include "nox_api.h"  // installed beside this header

namespace nox {

// Result codes of httpAccess:
//
//     1   webfetch.dll answered HTTP 200; `response` holds the body.
//   -20   webfetch.dll cannot be loaded or has no export "Get"; also when the
//         install folder cannot be read from the registry, or a path built on it
//         would not fit in 260 characters (then nothing was created or loaded).
//   -21   the temporary response file cannot be created, or after a 200 it cannot
//         be opened or read to its end; also webfetch.dll's own codes -1 and -2.
//    -2   no memory for the response (or for the URL); also a response file whose
//         length cannot be taken.
//   -12   HTTP 400.
//   -10   HTTP 407 (proxy authentication required); also webfetch.dll's -9, -11.
//    -6   HTTP 500, 501, 502, 503, 504; also webfetch.dll's -7.
//   -11   any other HTTP status (401, 404, 505 ...) or value, and webfetch.dll's -12.
//   webfetch.dll's own failure codes, passed on as:
//    -3   from -3          -4   from -4 and -5      -5   from -6
//    -7   from -10         -8   from -13           -22   from -8
//   -23   from -14

// Fetches "http://<host><path>" from `host` at `port`.
//
//   host        the host: a name, an IPv4 address, or an IPv6 address with or
//               without square brackets ("::1", "[::1]", "[fe80::1]:80" - a port
//               after the brackets is dropped). Must not be null. An IPv6 address
//               is put into the URL in brackets; so is any other text with a ":"
//               and no brackets ("srv01:80"), so give the port in `port` only.
//               Also written unchanged into the log server's lines.
//   port        the TCP port to connect to; the URL itself carries no port.
//   path        the rest of the URL, placed right after the host: "/index.html",
//               "/cgi/x?a=1". Must not be null. Passed on unchanged (not escaped).
//   extraOn     non-zero: pass extraText and extraNumber on to webfetch.dll (its
//               proxy host and port); 0: they are ignored.
//   extraText   see extraOn; never read by nox itself.
//   extraNumber see extraOn.
//   textC       passed on to webfetch.dll (its proxy user); null or "" for none. At
//               most 127 characters: a longer text is not passed on (as if "").
//   textD       likewise (its proxy password). nox never logs it.
//   reserved    ignored; pass 0.
//   response    out: set to null on entry. After a result of 1 it points to the
//               response body followed by one zero byte. The body may itself
//               contain zero bytes; nox hands out no length. Null after any other
//               result.
//   extraFlag   non-zero together with a non-zero extraOn: ask webfetch.dll to
//               answer the proxy's challenge with textC and textD.
//
// Returns 1 or one of the negative codes above.
//
// Who frees what: the buffer in `response` belongs to the caller and must be
// released with nox::httpAccess_free (never free() or delete: it comes from
// nox's own C heap, which need not be the caller's). All argument texts stay the
// caller's; nox does not change them (the parameters are plain char* for the
// callers' sake) and keeps no pointer to them after the return.
//
// An allocation failure inside the fetch leaves it as std::bad_alloc; the
// library is unloaded and the temporary file deleted on the way.
NOX_API int httpAccess(char* host, int port, char* path, int extraOn, char* extraText,
                       int extraNumber, char* textC, char* textD, int reserved, char*& response,
                       int extraFlag);

// Releases a buffer that httpAccess handed out. A null pointer is ignored.
NOX_API void httpAccess_free(void* buffer);

}  // namespace nox

#endif  // NOX_CGI_HTTPACCESS_H
