// decimal_number.h - the strict decimal numbers that the log server reads,
// in its command line and in the records' number fields.
#ifndef NOX_LOGSERVER_DECIMAL_NUMBER_H
#define NOX_LOGSERVER_DECIMAL_NUMBER_H

#include <cstddef>
#include <cstdint>

namespace nox::logserver {

// `text` as a whole decimal number in [minimum, maximum]: a "-" only where
// the range holds negative numbers, then at least one digit, nothing else
// (no spaces, no "+"). A number beyond the range is refused however many
// digits it has; the digits are checked before they could overflow.
// `text` is any text of characters that text[i] and text.size() reach: a
// string, or a record's UTF-16 field where it lies.
template <typename Text>
bool parseDecimal(const Text& text, std::int64_t minimum, std::int64_t maximum,
                  std::int64_t& value) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) {
    if (minimum >= 0) {
      return false;
    }
    at = 1;
  }
  if (at == text.size()) {
    return false;
  }
  // The largest magnitude that the range allows on this side of zero.
  const std::uint64_t limit = negative      ? 0 - static_cast<std::uint64_t>(minimum)
                              : maximum < 0 ? 0
                                            : static_cast<std::uint64_t>(maximum);
  std::uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') {
      return false;
    }
    const unsigned digit = static_cast<unsigned>(text[at] - '0');
    if (magnitude > limit / 10 || (magnitude == limit / 10 && digit > limit % 10)) {
      return false;
    }
    magnitude = magnitude * 10 + digit;
  }
  // -(magnitude - 1) - 1 also reaches INT64_MIN without overflow.
  const std::int64_t number = !negative        ? static_cast<std::int64_t>(magnitude)
                              : magnitude == 0 ? 0
                                               : -static_cast<std::int64_t>(magnitude - 1) - 1;
  if (number < minimum || number > maximum) {
    return false;
  }
  value = number;
  return true;
}

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_DECIMAL_NUMBER_H
