// code_page_text.cpp - see code_page_text.h.
#include "charset/code_page_text.h"

#include <climits>
#include <cstring>
#include <new>

#include "platform/code_page.h"

namespace nox::charset {
namespace {

// The platform's calls take an int count. A text too long for one is more
// than any buffer of ours can hold.
int countForPlatform(std::size_t count, std::size_t perUnit) {
  if (count > static_cast<std::size_t>(INT_MAX - 1) / perUnit) {
    throw std::bad_alloc();
  }
  return static_cast<int>(count * perUnit);
}

std::size_t unitsBefore0(const WideChar* text) {
  std::size_t count = 0;
  while (text[count] != 0) {
    ++count;
  }
  return count;
}

}  // namespace

const char* wideToCodePage(unsigned codePage, const WideChar* text, NarrowScratch& buffer) {
  const std::size_t units = unitsBefore0(text);
  const int length = countForPlatform(units + 1, 1);
  // One unit never needs more than the page's longest character, so this
  // size is enough whatever the page; a page without that bound (or a
  // platform that converts differently) is asked for the exact size.
  const int perUnit = platform::maxBytesPerWideUnit(codePage);
  if (perUnit > 0) {
    const int size = countForPlatform(units + 1, static_cast<std::size_t>(perUnit));
    char* out = buffer.reserve(static_cast<std::size_t>(size));
    if (platform::wideToMultiByte(codePage, text, length, out, size) > 0) {
      return out;
    }
  }
  const int needed = platform::wideToMultiByte(codePage, text, length, nullptr, 0);
  if (needed <= 0) {
    return nullptr;
  }
  char* out = buffer.reserve(static_cast<std::size_t>(needed));
  return platform::wideToMultiByte(codePage, text, length, out, needed) > 0 ? out : nullptr;
}

const char* endOfPiece(const char* text, std::size_t bytes) {
  const char* at = text + strnlen(text, bytes);
  auto ascii = [](char byte) { return static_cast<unsigned char>(byte) < 0x80; };
  while (*at != 0 && !(at - text >= 3 && ascii(at[-1]) && ascii(at[-2]) && ascii(at[-3]))) {
    ++at;
  }
  return at;
}

const WideChar* codePageToWide(unsigned codePage, const char* text, std::size_t bytes,
                               WideScratch& buffer, std::size_t& units) {
  const int length = countForPlatform(bytes, 1);
  // No code page makes more than one UTF-16 unit of a byte (a four-byte
  // UTF-8 or GB18030 character gives two), so `bytes` units hold any text.
  WideChar* out = buffer.reserve(bytes);
  int written = platform::multiByteToWide(codePage, text, length, out, length);
  if (written <= 0) {
    const int needed = platform::multiByteToWide(codePage, text, length, nullptr, 0);
    if (needed <= length) {
      return nullptr;  // not a matter of room: the page cannot convert it
    }
    out = buffer.reserve(static_cast<std::size_t>(needed));
    written = platform::multiByteToWide(codePage, text, length, out, needed);
    if (written <= 0) {
      return nullptr;
    }
  }
  units = static_cast<std::size_t>(written);
  return out;
}

}  // namespace nox::charset
