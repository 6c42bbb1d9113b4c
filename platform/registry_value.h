// registry_value.h - the registry's value types and the check that the
// registry front (registry.cpp) applies to a string value before handing it
// to the caller. Internal to platform/.
#ifndef NOX_PLATFORM_REGISTRY_VALUE_H
#define NOX_PLATFORM_REGISTRY_VALUE_H

#include <cstdint>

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

}  // namespace nox::platform::detail

#endif  // NOX_PLATFORM_REGISTRY_VALUE_H
