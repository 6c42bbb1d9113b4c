// system_call_faults.h - tests' hold on the platform's call table
// (platform/system_calls.h): replace one call for a scope, or count every
// call and make the N-th call that can fail (or every one from the N-th on)
// fail as the system would.
//
// A "fault point" is a call of a table entry that can fail, or (in programs
// that link the torture's allocation hooks) one allocation through operator
// new. Points are counted, and failed, only on the thread that armed them, so
// that a stand-in server thread of the same test runs undisturbed.
#ifndef NOX_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H
#define NOX_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/system_calls.h"

namespace nox::testing {

// Replaces the entry `Entry` of the table for the life of the object and
// puts back what was there before. Usage:
//   ScopedSystemCall<&platform::SystemCalls::tickCount> clock(&fakeTicks);
template <auto Entry>
class ScopedSystemCall {
 public:
  using Function = std::remove_reference_t<decltype(std::declval<platform::SystemCalls&>().*Entry)>;

  explicit ScopedSystemCall(Function replacement) : saved_(platform::systemCalls.*Entry) {
    platform::systemCalls.*Entry = replacement;
  }
  ~ScopedSystemCall() { platform::systemCalls.*Entry = saved_; }
  ScopedSystemCall(const ScopedSystemCall&) = delete;
  ScopedSystemCall& operator=(const ScopedSystemCall&) = delete;

 private:
  Function saved_;
};

// A registry value as a stand-in for queryRegistryValue presents it: its type
// (REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4), its bytes as
// stored, and their count.
struct RegistryRawValue {
  std::uint32_t type;
  const void* data;
  std::uint32_t size;
};

// Hands `raw` out as the registry would through queryRegistryValue: copied
// into `data` when it fits in `size` bytes (false otherwise).
bool presentRegistryValue(const RegistryRawValue& raw, void* data, std::uint32_t& size,
                          std::uint32_t& type);

// Which fault points fail once armed.
enum class FaultMode {
  count,   // none: only count them
  nth,     // the n-th only
  fromNth  // the n-th and every one after it
};

// The process-wide fault plan.
class FaultPoints {
 public:
  // Starts counting on the calling thread from zero; `n` counts from 1.
  static void arm(FaultMode mode, unsigned long n);
  // Stops counting and failing.
  static void disarm();
  // Called at each fault point: counts it when armed on this thread; true
  // when this one is to fail.
  static bool failHere();
  // The points passed and the points failed since arm.
  static unsigned long passed();
  static unsigned long failedCount();
  static bool armedHere();
};

// Puts counting wrappers over every entry of the table for the life of the
// object: while FaultPoints are armed on the calling thread each call is
// counted (per entry), and a call that can fail is a fault point; a failed
// call returns what the real call returns on failure (false, null, 0, -1, an
// empty text, a failed pipe write, a short read) without reaching the
// system. Calls that cannot fail (releases, closes, identifiers, clocks) are
// counted only.
class SystemCallFaults {
 public:
  SystemCallFaults();
  ~SystemCallFaults();
  SystemCallFaults(const SystemCallFaults&) = delete;
  SystemCallFaults& operator=(const SystemCallFaults&) = delete;

  // All calls counted since arm, and the failable ones among them.
  static unsigned long calls();
  static unsigned long failableCalls();
  // "name=count ..." for every entry called since arm; with `failedOnly`
  // the entries whose calls were failed, with the count failed.
  static std::string summary(bool failedOnly = false);
  // The calls of the entry `name` failed since arm.
  static unsigned long failedCalls(const std::string& name);

 private:
  platform::SystemCalls saved_;
};

}  // namespace nox::testing

#endif  // NOX_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H
