// webfetch.h - webfetch.dll, the HTTP client that nox::httpAccess loads.
//
// One export, the plain C function "Get" (see webfetch/abi.h, the contract
// with nox, for the record). It performs one HTTP GET and returns a signed 32-bit integer: the
// HTTP status of the final reply, or a negative Code of webfetch/abi.h.
// Windows builds it over WinHTTP, POSIX over libcurl; the file is named
// webfetch.dll on both.
//
// What Get does with each field of the FetchRequest:
//   url          "http://host/path?query". Only the http scheme; the host is
//                a registered name, an IPv4 address or a bracketed IPv6
//                address, each as host_syntax.h spells them out. A port
//                written in the URL is ignored: the connection goes to `port`.
//                Refused (kBadRequest): null, longer than 8192 bytes, another
//                scheme, an empty host, user information ("user@host"), and
//                any control character or space anywhere in it. Bytes of
//                0x80 and above in the path are sent percent-encoded; a
//                fragment ("#...") is never sent.
//   port         the server's TCP port, 1 to 65535 (else kBadRequest).
//   extraOn      1: go through the proxy extraText:extraNumber. Any other
//                value: no proxy at all (also none from the environment).
//   extraText    the proxy's host name or address (only with extraOn 1;
//                empty, or with control characters or spaces: kBadRequest).
//   extraNumber  the proxy's port, 1 to 65535 (only with extraOn 1).
//   outFile      the file that receives the body of the final reply,
//                replacing what it held (the empty file that the fetch
//                creates is written into without being cut, see
//                body_file.h); created when missing; written for every status, so a
//                debug copy shows error pages too. Not touched when the
//                request is refused before anything is sent. On POSIX a
//                backslash in the path stands for '/', as in all of nox's
//                paths.
//   textA, textB not used.
//   textC, textD the proxy user and password, used only when extraOn is 1
//                and option bit 0x04 is set, and only to answer the proxy's
//                challenge (Basic or Digest). The password is never logged,
//                written anywhere or sent to the server itself; the copies
//                made of it are wiped after the call. A field without a
//                terminator in its 128 bytes: kBadRequest.
//   options      bit 0x04: answer the proxy challenge as above. The bits of
//                0x13, which the fetch always sets, and all others are
//                ignored.
// The two integer arguments after the record are ignored (the fetch passes 0).
//
// Replies:
//   - A redirect (301, 302, 303, 307, 308 with a Location) is followed, at
//     most 5 times, only when it stays on http and on the same host; the
//     connection again goes to `port`. Any other redirect is not followed and
//     its status is returned.
//   - Headers of more than 64 KiB in all: kBadReply.
//   - 407 when no credentials were to be given; kProxyAuthFailed when they
//     were given and the proxy still refused them.
//
// Limits (from the environment of the process, each a positive decimal
// number; anything else gives the default):
//   WEBFETCH_CONNECT_TIMEOUT_MS  connecting to the server or proxy (10000)
//   WEBFETCH_RECEIVE_TIMEOUT_MS  waiting for the next part of the reply
//                                once connected (30000)
//   WEBFETCH_TOTAL_TIMEOUT_MS    the whole call, every redirect followed
//                                included, however busy the server keeps
//                                the connection (120000)
//   WEBFETCH_MAX_BODY_BYTES      the body of a reply (67108864, 64 MiB)
// The limits hold to the millisecond. Running out of a time limit returns
// kTimeout; a longer body returns
// kReplyTooLarge, with outFile holding no more than the limit.
//
// The first call pins the library in the process (residence.h): the fetch's
// loads and frees still pair up, but the library and its HTTP stack stay
// loaded until the process ends.
//
// Get keeps no pointer into the record and no state between calls; several
// threads may call it at once. No exception leaves it: an allocation failure
// anywhere, also inside the HTTP stack's callbacks, returns kStackUnavailable.
#ifndef WEBFETCH_H
#define WEBFETCH_H

#include <cstdint>

#include "webfetch/abi.h"

#if defined(_WIN32) && defined(WEBFETCH_BUILDING)
#define WEBFETCH_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define WEBFETCH_EXPORT __declspec(dllimport)
#else
#define WEBFETCH_EXPORT __attribute__((visibility("default")))
#endif

extern "C" WEBFETCH_EXPORT std::int32_t Get(webfetch::FetchRequest* request, std::int32_t unused1,
                                            std::int32_t unused2) noexcept;

#endif  // WEBFETCH_H
