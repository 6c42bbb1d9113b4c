// host_syntax.cpp - the three forms of a host, checked on the text alone.
#include "webfetch/host_syntax.h"

#include <cstddef>

namespace webfetch {
namespace {

constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxName = 253;  // without the dot at the end

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isLabelChar(char c) { return isLetter(c) || isDigit(c) || c == '-' || c == '_'; }

// A number of 0 to 255 in decimal, without leading zeros, from `pos`; moves
// `pos` past it.
bool readDecOctet(const std::string& text, std::size_t& pos) {
  std::size_t start = pos;
  int value = 0;
  while (pos < text.size() && isDigit(text[pos]) && pos - start < 3) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  const std::size_t digits = pos - start;
  if (digits == 0 || (digits > 1 && text[start] == '0') || value > 255) {
    return false;
  }
  return pos == text.size() || !isDigit(text[pos]);
}

// A label that resolvers would read as a number: all digits, or "0x" with
// hex digits (none at all included, as "0x" alone).
bool isNumericLabel(const std::string& label) {
  if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
    for (std::size_t i = 2; i < label.size(); ++i) {
      if (!isHexDigit(label[i])) {
        return false;
      }
    }
    return true;
  }
  for (char c : label) {
    if (!isDigit(c)) {
      return false;
    }
  }
  return !label.empty();
}

}  // namespace

bool isIpv4Address(const std::string& text) {
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') {
        return false;
      }
      ++pos;
    }
    if (!readDecOctet(text, pos)) {
      return false;
    }
  }
  return pos == text.size();
}

bool isIpv6Address(const std::string& text) {
  // Groups of 1 to 4 hex digits between colons, eight in all, or fewer with
  // one "::" standing for the missing ones; the last two may be written as
  // an IPv4 address.
  int groups = 0;
  bool gap = false;
  std::size_t pos = 0;
  if (text.compare(0, 2, "::") == 0) {
    gap = true;
    pos = 2;
  } else if (!text.empty() && text[0] == ':') {
    return false;
  }
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && isHexDigit(text[end]) && end - pos < 5) {
      ++end;
    }
    if (end < text.size() && text[end] == '.') {
      // The IPv4 tail, which ends the address.
      if (groups > 6 || !isIpv4Address(text.substr(pos))) {
        return false;
      }
      groups += 2;
      pos = text.size();
      break;
    }
    if (end == pos || end - pos > 4) {
      return false;
    }
    ++groups;
    pos = end;
    if (pos == text.size()) {
      break;
    }
    if (text[pos] != ':') {
      return false;
    }
    if (pos + 1 < text.size() && text[pos + 1] == ':') {
      if (gap) {
        return false;
      }
      gap = true;
      pos += 2;
    } else if (pos + 1 == text.size()) {
      return false;  // a single colon at the end
    } else {
      ++pos;
    }
  }
  return gap ? groups <= 7 : groups == 8;
}

bool isRegisteredName(const std::string& text) {
  std::string name = text;
  if (!name.empty() && name.back() == '.') {
    name.pop_back();
  }
  if (name.empty() || name.size() > kMaxName) {
    return false;
  }
  std::size_t start = 0;
  std::string last;
  while (start <= name.size()) {
    std::size_t end = name.find('.', start);
    if (end == std::string::npos) {
      end = name.size();
    }
    const std::string label = name.substr(start, end - start);
    if (label.empty() || label.size() > kMaxLabel || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      if (!isLabelChar(c)) {
        return false;
      }
    }
    last = label;
    start = end + 1;
  }
  return !isNumericLabel(last) || isIpv4Address(text);
}

bool isUrlHost(const std::string& text) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    return isIpv6Address(text.substr(1, text.size() - 2));
  }
  return isIpv4Address(text) || isRegisteredName(text);
}

}  // namespace webfetch
