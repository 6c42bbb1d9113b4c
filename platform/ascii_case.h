// ascii_case.h - case folding of ASCII letters only, for the names that
// compare without regard to case: charset names, registry key and value
// names, URL schemes and hosts. No locale is asked, so a name compares the
// same in every process, whatever its locale or code page; bytes from 0x80
// on never change. Header-only and free of system headers, so that the
// sibling webfetch and the test support use it as the library does.
#ifndef NOX_PLATFORM_ASCII_CASE_H
#define NOX_PLATFORM_ASCII_CASE_H

#include <cstddef>
#include <string_view>

namespace nox::platform {

constexpr char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `a` and `b` have the same length and differ only in the case of
// ASCII letters.
constexpr bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace nox::platform

#endif  // NOX_PLATFORM_ASCII_CASE_H
