// pipe.h - the client end of a local message-type named pipe, as the log
// client uses it: open for writing, message read mode, write, close.
//
// Pipe paths are wide texts in the Windows form "\\.\pipe\NAME".
// Windows: the real named pipe (CreateFileW, WaitNamedPipeW,
// SetNamedPipeHandleState, WriteFile, CloseHandle).
// POSIX: an AF_UNIX SOCK_SEQPACKET socket, which keeps message boundaries as a
// message-type pipe does, at $NOX_PIPE_DIR/NAME (default folder
// /run/nox, see posix/pipe_folder.h); NAME is the part of the path after "\\.\pipe\".
#ifndef NOX_PLATFORM_PIPE_H
#define NOX_PLATFORM_PIPE_H

#include <cstdint>

#include "platform/nox_api.h"

namespace nox::platform {

// An open client connection; null when none is open.
typedef void* PipeHandle;

// Outcome of one write on a pipe, in the terms the log client needs.
enum class PipeWriteStatus {
  ok,           // `written` bytes went out (possibly fewer than offered)
  noResources,  // the system lacked resources for now (ERROR_NO_SYSTEM_RESOURCES)
  failed        // any other failure: the connection is unusable
};

// The most characters a pipe path holds, terminator included.
constexpr unsigned kMaxPipePath = 260;

// The path prefix of every local pipe: "\\.\pipe\".
extern const WideChar kPipePathPrefix[];

// Opens the existing pipe at `path` for writing. While every instance of the
// pipe is busy (Windows: ERROR_PIPE_BUSY; POSIX: the socket's backlog is
// full), waits for one to come free and tries again, up to `busyWaitMs`
// milliseconds in all for the whole open, however often the pipe is busy.
// The connection identifies the caller to the server but does not let it act
// as the caller (Windows: SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION). A
// pipe that does not exist (no server running) fails at once. Returns the
// handle, or null on failure; a returned handle goes back through closePipe.
PipeHandle openPipe(const WideChar* path, std::uint32_t busyWaitMs);

// Puts an open connection in message read mode (PIPE_READMODE_MESSAGE; the
// blocking mode stays). False when the server's end is not a message-type
// pipe; the handle then stays open until closePipe.
bool setPipeMessageMode(PipeHandle pipe);

// Writes at most `size` bytes of `data` as one message, blocking while the
// pipe's buffer is full, and sets `written` to the bytes that went out (0 on
// failure).
PipeWriteStatus writePipe(PipeHandle pipe, const void* data, unsigned size, unsigned& written);

// Closes a connection that openPipe returned. Null is ignored.
void closePipe(PipeHandle pipe);

}  // namespace nox::platform

#endif  // NOX_PLATFORM_PIPE_H
