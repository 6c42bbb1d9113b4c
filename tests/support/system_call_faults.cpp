// system_call_faults.cpp - see system_call_faults.h.
#include "support/system_call_faults.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace nox::testing {

namespace {

using platform::SystemCalls;

std::atomic<int> g_mode{static_cast<int>(FaultMode::count)};
std::atomic<unsigned long> g_target{0};
std::atomic<unsigned long> g_passed{0};
std::atomic<unsigned long> g_failed{0};
std::atomic<unsigned long> g_calls{0};
std::atomic<unsigned long> g_failableCalls{0};
// Set on the thread that armed the plan; a plain flag, nothing to destroy.
thread_local bool t_armed = false;

// The entries in place when the wrappers went in: what a call that is not
// failed goes on to.
SystemCalls g_next{};

// The outputs that a failed call leaves as the real call leaves them on
// failure: createTempFile an empty path, lookUpHost a null list,
// executablePath an empty text, writePipe nothing written.
void clearOutputs(const char*, const char*, char* outPath) { outPath[0] = '\0'; }
void clearOutputs(const char*, addrinfo** list) { *list = nullptr; }
void clearOutputs(char* out, unsigned size) {
  if (out != nullptr && size > 0) {
    out[0] = '\0';
  }
}
void clearOutputs(platform::PipeHandle, const void*, unsigned, unsigned& written) { written = 0; }
template <typename... B>
void clearOutputs(const B&...) {}

// What the real call returns when it fails: false, null, 0 units converted,
// nothing read, a failed write; fileLength -1.
template <typename R>
R failureOf() {
  if constexpr (std::is_same_v<R, long>) {
    return -1;
  } else if constexpr (std::is_same_v<R, platform::PipeWriteStatus>) {
    return platform::PipeWriteStatus::failed;
  } else {
    return R{};
  }
}

template <auto Entry, typename Fn>
struct Hook;

template <auto Entry, typename R, typename... A>
struct Hook<Entry, R (*)(A...)> {
  static inline unsigned long calls = 0;
  static inline unsigned long failures = 0;
  static inline bool failable = false;

  static R call(A... arguments) {
    if (t_armed) {
      ++calls;
      ++g_calls;
      if (failable) {
        ++g_failableCalls;
        if (FaultPoints::failHere()) {
          ++failures;
          return fail(arguments...);
        }
      }
    }
    return (g_next.*Entry)(arguments...);
  }

  static R fail(A... arguments) {
    clearOutputs(arguments...);
    if constexpr (!std::is_void_v<R>) {
      return failureOf<R>();
    }
  }
};

struct EntryRow {
  const char* name;
  void (*install)(SystemCalls& table);
  const unsigned long* calls;
  const unsigned long* failures;
  void (*reset)();
};

template <auto Entry>
EntryRow row(const char* name, bool failable) {
  using Function = std::remove_reference_t<decltype(std::declval<SystemCalls&>().*Entry)>;
  using H = Hook<Entry, Function>;
  H::failable = failable;
  return EntryRow{name, [](SystemCalls& table) { table.*Entry = &H::call; }, &H::calls,
                  &H::failures, [] { H::calls = H::failures = 0; }};
}

// Every entry of the table, with whether a call of it can fail, from the
// table's one list. Index: none, the rows are walked in order.
const EntryRow* entryRows(std::size_t& count) {
#define NOX_FAULT_ROW(name, failable) row<&SystemCalls::name>(#name, failable),
  static const EntryRow kRows[] = {NOX_SYSTEM_CALL_LIST(NOX_FAULT_ROW)};
#undef NOX_FAULT_ROW
  count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

}  // namespace

bool presentRegistryValue(const RegistryRawValue& raw, void* data, std::uint32_t& size,
                          std::uint32_t& type) {
  if (raw.size > size || (raw.data == nullptr && raw.size > 0)) {
    return false;
  }
  if (raw.size > 0) {
    std::memcpy(data, raw.data, raw.size);
  }
  size = raw.size;
  type = raw.type;
  return true;
}

void FaultPoints::arm(FaultMode mode, unsigned long n) {
  g_mode = static_cast<int>(mode);
  g_target = n;
  g_passed = 0;
  g_failed = 0;
  g_calls = 0;
  g_failableCalls = 0;
  std::size_t count = 0;
  const EntryRow* rows = entryRows(count);
  for (std::size_t i = 0; i < count; ++i) {
    rows[i].reset();
  }
  t_armed = true;
}

void FaultPoints::disarm() {
  t_armed = false;
  g_mode = static_cast<int>(FaultMode::count);
}

bool FaultPoints::armedHere() { return t_armed; }

bool FaultPoints::failHere() {
  if (!t_armed) {
    return false;
  }
  const unsigned long point = ++g_passed;
  const auto mode = static_cast<FaultMode>(g_mode.load());
  const unsigned long target = g_target.load();
  const bool fail = (mode == FaultMode::nth && point == target) ||
                    (mode == FaultMode::fromNth && point >= target);
  if (fail) {
    ++g_failed;
  }
  return fail;
}

unsigned long FaultPoints::passed() { return g_passed; }
unsigned long FaultPoints::failedCount() { return g_failed; }

SystemCallFaults::SystemCallFaults() : saved_(platform::systemCalls) {
  g_next = platform::systemCalls;
  std::size_t count = 0;
  const EntryRow* rows = entryRows(count);
  for (std::size_t i = 0; i < count; ++i) {
    rows[i].install(platform::systemCalls);
  }
}

SystemCallFaults::~SystemCallFaults() { platform::systemCalls = saved_; }

unsigned long SystemCallFaults::calls() { return g_calls; }
unsigned long SystemCallFaults::failableCalls() { return g_failableCalls; }

unsigned long SystemCallFaults::failedCalls(const std::string& name) {
  std::size_t count = 0;
  const EntryRow* rows = entryRows(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (name == rows[i].name) {
      return *rows[i].failures;
    }
  }
  return 0;
}

std::string SystemCallFaults::summary(bool failedOnly) {
  std::string out;
  std::size_t count = 0;
  const EntryRow* rows = entryRows(count);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned long n = failedOnly ? *rows[i].failures : *rows[i].calls;
    if (n == 0) {
      continue;
    }
    char piece[64];
    std::snprintf(piece, sizeof piece, "%s%s=%lu", out.empty() ? "" : " ", rows[i].name, n);
    out += piece;
  }
  return out;
}

}  // namespace nox::testing
