// registry_value.h - the checks that every registry backend applies to a
// value before handing it to the caller, so that a value read from the real
// registry, from the POSIX registry file or from the test seam is judged the
// same way. Internal to platform/.
#ifndef NOX_PLATFORM_REGISTRY_VALUE_H
#define NOX_PLATFORM_REGISTRY_VALUE_H

#include <cstdint>

#include "platform/seams.h"

namespace nox::platform::detail {

// Registry value types, numbered as Windows numbers them.
constexpr std::uint32_t kRegNone = 0;
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;
constexpr std::uint32_t kRegMultiSz = 7;
constexpr std::uint32_t kRegQword = 11;

// The value's `stored` bytes already lie at the start of `buffer` (of `size`
// bytes). True when they are a string that, with its terminator, fits: a
// string stored without terminator gets one when there is room. Otherwise
// `buffer` is emptied (when `size` > 0) and the result is false.
bool acceptRegistryString(std::uint32_t type, char* buffer, std::uint32_t stored,
                          std::uint32_t size);

// Copies a raw value (from the seam or the registry file) into `buffer` under
// the rules of acceptRegistryString; a value larger than `size` is refused
// without being copied.
bool registryStringFromRaw(const RegistryRawValue& raw, char* buffer, std::uint32_t size);

// Copies a raw value of at most 4 bytes over the low bytes of `value` (the
// rest keep what they held); false, with `value` untouched, when it is
// larger.
bool registryDwordFromRaw(const RegistryRawValue& raw, std::uint32_t& value);

}  // namespace nox::platform::detail

#endif  // NOX_PLATFORM_REGISTRY_VALUE_H
