// code_page_text.cpp - see code_page_text.h.
#include "charset/code_page_text.h"

#include <climits>
#include <new>

#include "platform/code_page.h"
#include "platform/unicode.h"

namespace nox::charset {
namespace {

namespace unicode = platform::unicode;

// The platform's calls take an int count. A text too long for one is more
// than any buffer of ours can hold.
int countForPlatform(std::size_t count, std::size_t perUnit) {
  if (count > static_cast<std::size_t>(INT_MAX - 1) / perUnit) {
    throw std::bad_alloc();
  }
  return static_cast<int>(count * perUnit);
}

// The most bytes that one character (one or two units) becomes in any code
// page: four in UTF-8 and GB18030.
constexpr int kMaxCharacterBytes = 8;

// Appends the conversion of `units` units at `text` to `out` in one call;
// false when the page cannot convert them. `usedDefault` tells whether the
// page put its default character in the place of any.
bool convertRun(unsigned codePage, const WideChar* text, std::size_t units, GrowingText& out,
                bool& usedDefault) {
  const int length = countForPlatform(units, 1);
  // One unit never needs more than the page's longest character, so this
  // size is enough whatever the page; a page without that bound (or a
  // platform that converts differently) is asked for the exact size.
  const int perUnit = platform::maxBytesPerWideUnit(codePage);
  if (perUnit > 0) {
    const int size = countForPlatform(units, static_cast<std::size_t>(perUnit));
    const int written =
        platform::wideToMultiByte(codePage, text, length, out.extend(size), size, &usedDefault);
    if (written > 0) {
      out.commit(static_cast<std::size_t>(written));
      return true;
    }
  }
  const int needed = platform::wideToMultiByte(codePage, text, length, nullptr, 0);
  if (needed <= 0) {
    return false;
  }
  const int written = platform::wideToMultiByte(
      codePage, text, length, out.extend(static_cast<std::size_t>(needed)), needed, &usedDefault);
  if (written <= 0) {
    return false;
  }
  out.commit(static_cast<std::size_t>(written));
  return true;
}

// Character by character, for a run in which the page used its default
// character: only this way does each character that it lacks become known.
bool convertEachCharacter(unsigned codePage, const WideChar* text, std::size_t units,
                          GrowingText& out, Unmapped& unmapped) {
  for (std::size_t at = 0; at < units;) {
    // ASCII is itself in every code page that a charset is written in.
    if (text[at] < 0x80) {
      out.push(static_cast<char>(text[at]));
      ++at;
      continue;
    }
    unsigned taken = 1;
    const char32_t c = unicode::characterAt(text[at], at + 1 < units ? text[at + 1] : 0, taken);
    char bytes[kMaxCharacterBytes];
    bool usedDefault = false;
    const int written = platform::wideToMultiByte(codePage, text + at, static_cast<int>(taken),
                                                  bytes, kMaxCharacterBytes, &usedDefault);
    if (written <= 0) {
      return false;
    }
    const bool lone = taken == 1 && unicode::isSurrogate(text[at]);
    if (usedDefault || lone) {
      ++unmapped.count;
    }
    if (usedDefault && unmapped.asReference && !lone) {
      out.commit(writeCharacterReference(c, out.extend(kMaxReferenceBytes)));
    } else {
      out.append(bytes, static_cast<std::size_t>(written));
    }
    at += taken;
  }
  return true;
}

// Units converted in one call once a text has turned out to hold
// characters that its page lacks: a clean run is one call, a run with such
// a character one call a character.
constexpr std::size_t kRunUnits = 64;

}  // namespace

bool wideToCodePage(unsigned codePage, const WideChar* text, std::size_t units, GrowingText& out,
                    Unmapped& unmapped) {
  if (units == 0) {
    return true;
  }
  // The whole text in one call, which is all there is to do unless the
  // page used its default character somewhere. A page that takes no flags
  // (UTF-8) reports none: it has every character. Lone surrogates are
  // looked for only then, since UTF-16 text without them is the rule.
  const std::size_t before = out.view().size();
  bool usedDefault = false;
  if (!convertRun(codePage, text, units, out, usedDefault)) {
    return false;
  }
  if (!usedDefault) {
    return true;
  }
  // Again, in runs, in place of what the whole call wrote.
  out.truncate(before);
  for (std::size_t at = 0; at < units;) {
    std::size_t run = units - at < kRunUnits ? units - at : kRunUnits;
    // A run never ends between the two units of a pair.
    if (at + run < units && unicode::isHighSurrogate(text[at + run - 1]) &&
        unicode::isLowSurrogate(text[at + run])) {
      ++run;
    }
    const std::size_t mark = out.view().size();
    bool runUsedDefault = false;
    if (!convertRun(codePage, text + at, run, out, runUsedDefault)) {
      return false;
    }
    if (runUsedDefault) {
      out.truncate(mark);
      if (!convertEachCharacter(codePage, text + at, run, out, unmapped)) {
        return false;
      }
    }
    at += run;
  }
  return true;
}

const char* endOfPiece(const char* text, const char* end, std::size_t bytes) {
  const char* at = text + (static_cast<std::size_t>(end - text) < bytes ? end - text : bytes);
  auto ascii = [](char byte) { return static_cast<unsigned char>(byte) < 0x80; };
  while (at < end && !(at - text >= 3 && ascii(at[-1]) && ascii(at[-2]) && ascii(at[-3]))) {
    ++at;
  }
  return at;
}

const WideChar* codePageToWide(unsigned codePage, const char* text, std::size_t bytes,
                               WideScratch& buffer, std::size_t& units) {
  units = 0;
  if (bytes == 0) {
    return buffer.reserve(1);
  }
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
