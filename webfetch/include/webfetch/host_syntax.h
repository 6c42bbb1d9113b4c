// host_syntax.h - which host texts webfetch.dll connects to: part of the
// contract between nox and webfetch.dll (beside abi.h), so that the fetch
// refuses a host argument by the very rules that the sibling applies. The
// log server's syslog URLs follow the same rules. Compiled once, into the
// target webfetch_host_syntax (webfetch/host_syntax.cpp), which the library,
// the sibling and the log server link.
//
// A host in a URL is one of three things, and nothing else:
//   - an IPv4 address in dotted decimal: four numbers of 0 to 255, without
//     leading zeros ("127.0.0.1");
//   - an IPv6 address in brackets, in any of its text forms, an IPv4 tail
//     included ("[::1]", "[::ffff:10.0.0.1]"); no zone ("%25eth0") and no
//     future address versions ("[v1.x]");
//   - a registered name as DNS names are written: labels of letters, digits,
//     '-' and '_' separated by dots, 1 to 63 characters each, neither
//     starting nor ending with '-', at most 253 characters in all, and one
//     dot at the end allowed (a fully qualified name). The underscore is not
//     in host names proper, but Windows machine names and some service names
//     carry it and every resolver takes it; it has no meaning in a URL.
//     A name whose last label is a number (all digits, or "0x" and hex
//     digits) must be an IPv4 address as above: resolvers read "127.1",
//     "0x7f.1" or "010.0.0.1" as addresses of their own (the last one octal),
//     which a check on the text could never see.
// Everything else, percent-encoded bytes and characters such as
// '\' '|' '<' '>' '"' '%' among them, is refused.
#ifndef WEBFETCH_HOST_SYNTAX_H
#define WEBFETCH_HOST_SYNTAX_H

#include <string>

namespace webfetch {

bool isIpv4Address(const std::string& text);

// The address without its brackets.
bool isIpv6Address(const std::string& text);

bool isRegisteredName(const std::string& text);

// A host as written in a URL: a registered name, an IPv4 address, or an IPv6
// address in brackets.
bool isUrlHost(const std::string& text);

}  // namespace webfetch

#endif  // WEBFETCH_HOST_SYNTAX_H
