// torture.h - runs one operation of the library again and again with the
// N-th fault point failing, for every N that one run passes, and then with
// every point from the N-th on failing.
//
// Fault points are the failable calls of the platform's call table (the heap
// entry among them) and the program's allocations, by one of two hooks that
// each program links: allocation_faults.cpp makes every operator new a point
// (on POSIX all of them, the C++ runtime's own included; under Windows only
// those of code compiled into the program, since the C++ runtime DLL keeps its
// own operator new); c_heap_faults.cpp (POSIX without sanitizers) makes every
// malloc, calloc and realloc of the process a point, the C library's own
// included, and with them every operator new.
#ifndef NOX_TESTS_TORTURE_TORTURE_H
#define NOX_TESTS_TORTURE_TORTURE_H

#include <functional>
#include <string>

#include "http/fetch_log.h"
#include "log/logcl_Command.h"
#include "support/system_call_faults.h"

namespace nox::testing {

// How a run ended.
enum class Ending {
  success,  // the operation did what it does without faults
  code,     // it returned one of its documented failure codes
  badAlloc  // std::bad_alloc left it
};

// The log line that the fetch writes after each "Get" (fetch_log.h): the
// operation of the log suites.
inline void logAsTheFetch() {
  debugLog(kFetchLogLevel, kFetchLogSource, kFetchLogReturned, "[webfetch:%s:%d] return=%d",
           "srv01", 80, 200);
}

// Arms the fault plan of the current run for its scope: the run wraps the
// library call alone in one, so that the test's own work is never failed.
class FaultScope {
 public:
  FaultScope();
  ~FaultScope();
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;
};

struct Tally {
  unsigned long runs = 0;
  unsigned long success = 0;
  unsigned long code = 0;
  unsigned long badAlloc = 0;
};

struct TortureSize {
  unsigned long points = 0;       // fault points of one run without faults
  unsigned long allocations = 0;  // allocations among them (the rest: failable table calls)
  unsigned long tableCalls = 0;   // all calls through the table, failable or not
  std::string calls;              // the table calls by entry
  Tally nth;                      // the N-th point failing, N = 1..points
  Tally fromNth;                  // every point from the N-th on failing
};

// Runs `run` once without faults (the warm-up: process-wide caches fill
// here), once counting, then once per N in each mode. `run` wraps the library
// call in a FaultScope and returns how it ended (std::bad_alloc may leave
// it; the driver catches it). `check` is called after every run, outside any
// fault scope, to check what the run left behind. The driver itself checks
// on POSIX that a run leaves no file descriptor open, unless `otherThreads`
// says that threads of the test open and close their own meanwhile.
TortureSize torture(const std::string& name, const std::function<Ending()>& run,
                    const std::function<void(Ending)>& check, bool otherThreads = false);

// The calls of the table failed in the last run by entry (SystemCallFaults).
unsigned long failedInLastRun(const std::string& entry);

// The mode of the last run.
FaultMode lastRunMode();

}  // namespace nox::testing

#endif  // NOX_TESTS_TORTURE_TORTURE_H
