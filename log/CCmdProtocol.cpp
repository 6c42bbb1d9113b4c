// CCmdProtocol.cpp - the command record builder.
#include "log/CCmdProtocol.h"

#include <cstdio>

namespace nox {

CCmdProtocol::CCmdProtocol(std::wostream* outputStream)
    : separator(1, WideChar(0x09)), reserved(0), stream(outputStream), firstField(true) {
  buffer.reserve(kInitialCapacity);
}

CCmdProtocol::~CCmdProtocol() {}

CCmdProtocol& CCmdProtocol::addField(const WideChar* text, int length) {
  std::size_t count = 0;
  if (length == -1) {
    if (text) {
      count = std::char_traits<WideChar>::length(text);
    }
  } else if (length > 0) {
    count = static_cast<std::size_t>(length);
  }
  if (buffer.capacity() - buffer.size() < count + separator.size()) {
    // Doubling keeps the number of reallocations small for long records;
    // append grows further by its own rule should this still be too small.
    buffer.reserve(2 * buffer.capacity());
  }
  if (firstField) {
    firstField = false;
  } else {
    buffer += separator;
  }
  if (text) {
    buffer.append(text, count);
  }
  return *this;
}

CCmdProtocol& CCmdProtocol::addInt(int value) {
  char digits[256];
  std::snprintf(digits, sizeof digits, "%d", value);
  return addNumber(digits);
}

CCmdProtocol& CCmdProtocol::addUInt(unsigned value) {
  char digits[256];
  std::snprintf(digits, sizeof digits, "%u", value);
  return addNumber(digits);
}

CCmdProtocol& CCmdProtocol::addNumber(const char* digits) {
  // Decimal digits and "-" are ASCII, so each becomes the same UTF-16 unit.
  WideChar scratch[256];
  unsigned i = 0;
  for (; digits[i] && i + 1 < sizeof scratch / sizeof scratch[0]; ++i) {
    scratch[i] = static_cast<WideChar>(digits[i]);
  }
  scratch[i] = 0;
  return addField(scratch);
}

}  // namespace nox
