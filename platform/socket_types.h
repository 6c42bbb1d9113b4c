// socket_types.h - the platform's own socket address types (sockaddr_storage,
// sockaddr_in, sockaddr_in6, addrinfo) and address family constants, for the
// address records of net/ that hold them as they are.
//
// On Windows this brings in the Windows sockets headers; a program that also
// includes <windows.h> includes this header first (or defines
// WIN32_LEAN_AND_MEAN), as with any Windows sockets header.
#ifndef NOX_PLATFORM_SOCKET_TYPES_H
#define NOX_PLATFORM_SOCKET_TYPES_H

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

// The records copy the storage as 128 bytes on every target.
static_assert(sizeof(sockaddr_storage) == 128, "sockaddr_storage is 128 bytes");

#endif  // NOX_PLATFORM_SOCKET_TYPES_H
