// system_calls.h - the table through which every call of nox to the system
// goes, one entry per call of backend.h, listed once in system_call_list.h.
//
// The table holds the real calls from before the first instruction of the
// program (it is constant-initialised) and nothing in nox writes it; tests
// replace entries to make the system fail or behave in ways it cannot be
// made to on demand (tests/support/system_call_faults.h). The fronts
// (files.cpp, pipe.cpp, ...) call through it: one indirect call each.
// Internal to platform/ and to tests; no public header includes it.
#ifndef NOX_PLATFORM_SYSTEM_CALLS_H
#define NOX_PLATFORM_SYSTEM_CALLS_H

#include "platform/backend.h"
#include "platform/system_call_list.h"

namespace nox::platform {

// One member per entry of NOX_SYSTEM_CALL_LIST, typed as the backend's
// function of the same name (backend.h holds each contract): a member cannot
// drift from the function that fills it.
struct SystemCalls {
#define NOX_SYSTEM_CALL_MEMBER(name, failable) decltype(&backend::name) name;
  NOX_SYSTEM_CALL_LIST(NOX_SYSTEM_CALL_MEMBER)
#undef NOX_SYSTEM_CALL_MEMBER
};

// The real calls, as the table starts.
extern const SystemCalls systemCallDefaults;

// The process-wide table. Only tests write it, and only while no other
// thread of theirs is inside nox.
extern SystemCalls systemCalls;

}  // namespace nox::platform

#endif  // NOX_PLATFORM_SYSTEM_CALLS_H
