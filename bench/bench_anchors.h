// bench_anchors.h - the anchors of nox_bench: the bare platform work that
// does what a workload of nox does, without nox. One file per platform:
// anchors_posix.cpp (libcurl, an AF_UNIX socket) and anchors_win32.cpp
// (WinHTTP, the named pipe).
#ifndef NOX_BENCH_BENCH_ANCHORS_H
#define NOX_BENCH_BENCH_ANCHORS_H

#include <cstddef>
#include <string>

namespace nox::bench {

// One GET of http://127.0.0.1:<port><path> with the platform's own HTTP
// client into a new file in `folder` (the library's path form), the file read
// back into a new heap buffer, then the buffer freed and the file deleted.
// The bytes read, or -1 when anything failed or the status was not 200.
long anchorFetch(int port, const char* path, const std::string& folder);

// One bare open, write of `bytes` and close on the log server's pipe; a busy
// pipe is waited for, as the log client does. False on failure.
bool anchorLogRecord(const std::string& bytes);

// The same GET into a heap buffer that grows as the body arrives, freed
// before the return. The bytes received, or -1 on failure. Native only.
long anchorFetchIntoMemory(int port, const char* path);

// The bytes of this process resident now, and the most that ever were.
// Native only; 0 where the platform does not tell.
std::size_t residentBytes();
std::size_t peakResidentBytes();

// A system call that nothing else in the benchmark makes (POSIX: getppid),
// to mark the phases of a run in a system call trace. Native only.
void markTrace();

}  // namespace nox::bench

#endif  // NOX_BENCH_BENCH_ANCHORS_H
