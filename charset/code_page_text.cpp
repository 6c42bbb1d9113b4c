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

// Appends the ASCII units at `text` (below 80) as the bytes they are.
void appendAscii(const WideChar* text, std::size_t units, GrowingText& out) {
  char* bytes = out.extend(units);
  for (std::size_t i = 0; i < units; ++i) {
    bytes[i] = static_cast<char>(text[i]);
  }
  out.commit(units);
}

// What the code pages of the charset table make of the characters that
// they lack: each becomes one "?" (the default character of each page), and
// no other character's bytes hold 3F (ASCII is ASCII, and no trail byte is
// below 40). So the "?" that a conversion writes, less those of the text,
// are the characters that the page lacks; surrogates aside, since a pair
// might become more than one "?".

std::size_t questionMarksIn(std::string_view bytes) {
  std::size_t count = 0;
  for (const char byte : bytes) {
    count += byte == '?' ? 1 : 0;
  }
  return count;
}

// The conversions of single characters (no surrogates) that one text has
// needed, so that a character that comes again costs no call: a text in
// one language repeats its characters. Direct-mapped; an entry holds a
// unit's bytes, or that the page lacks it.
class CharacterCache {
 public:
  // Appends `unit` to `out` as the page has it or as its reference; false
  // when the page cannot convert it.
  bool append(unsigned codePage, WideChar unit, GrowingText& out, Unmapped& unmapped) {
    Entry& entry = entries_[(static_cast<unsigned>(unit) * 40503u >> 10) % kEntries];
    if (entry.unit != unit) {
      bool usedDefault = false;
      const int written = platform::wideToMultiByte(codePage, &unit, 1, entry.bytes,
                                                    sizeof entry.bytes, &usedDefault);
      if (written <= 0) {
        entry.unit = 0;
        return false;
      }
      entry.unit = unit;
      entry.length = static_cast<unsigned char>(written);
      entry.lacking = usedDefault;
    }
    if (entry.lacking) {
      ++unmapped.count;
      out.commit(writeCharacterReference(unit, out.extend(kMaxReferenceBytes)));
    } else {
      out.append(entry.bytes, entry.length);
    }
    return true;
  }

 private:
  static constexpr std::size_t kEntries = 64;
  struct Entry {
    WideChar unit = 0;  // 0: empty (U+0000 is ASCII and never asked for)
    unsigned char length = 0;
    bool lacking = false;
    char bytes[kMaxCharacterBytes];
  };
  Entry entries_[kEntries];
};

// A text this short, or in which at least one character in this many is
// lacking, goes character by character rather than in halves.
constexpr std::size_t kFewUnits = 8;

// Appends the `units` units at `text`, none of them ASCII or a surrogate, in
// one call. Where the page lacks some of them: with "?" that is all, and
// the "?" written are counted; with references, a text that the page lacks
// whole becomes references without another call, one in which they are
// rare is halved, and any other goes character by character through
// `cache`. So a character that the page lacks costs a few calls where such
// characters are rare and at most one where they are many.
bool convertLocating(unsigned codePage, const WideChar* text, std::size_t units, GrowingText& out,
                     Unmapped& unmapped, CharacterCache& cache) {
  const std::size_t mark = out.view().size();
  bool usedDefault = false;
  if (!convertRun(codePage, text, units, out, usedDefault)) {
    return false;
  }
  if (!usedDefault) {
    return true;
  }
  const std::size_t lacking = questionMarksIn(out.view().substr(mark));
  if (!unmapped.asReference) {
    unmapped.count += lacking;
    return true;
  }
  out.truncate(mark);
  if (lacking == units) {
    for (std::size_t at = 0; at < units; ++at) {
      out.commit(writeCharacterReference(text[at], out.extend(kMaxReferenceBytes)));
    }
    unmapped.count += units;
    return true;
  }
  if (units <= kFewUnits || kFewUnits * lacking >= units) {
    for (std::size_t at = 0; at < units; ++at) {
      if (!cache.append(codePage, text[at], out, unmapped)) {
        return false;
      }
    }
    return true;
  }
  const std::size_t half = units / 2;
  return convertLocating(codePage, text, half, out, unmapped, cache) &&
         convertLocating(codePage, text + half, units - half, out, unmapped, cache);
}

// With references, for a text without surrogates: what the whole call
// wrote at `before` in `out`, read alongside the text, with a reference in
// the place of each "?" that stands for a character (one that is not ASCII).
// The other characters' bytes are taken as they stand; how many a
// character has follows from its first byte (a lead byte of the page or
// not), which a call for one character tells once for each first byte.
// False, with `out` as it was, where the bytes do not read that way.
bool referencesInPlace(unsigned codePage, const WideChar* text, std::size_t units,
                       std::size_t before, GrowingText& out, Unmapped& unmapped) {
  const std::string_view written = out.view().substr(before);
  // Index: a first byte less 80; 0 not known yet, else its character's bytes.
  unsigned char lengthOf[128] = {};
  GrowingText result;
  std::size_t lacking = 0;
  std::size_t at = 0;
  std::size_t copied = 0;  // the bytes up to here are in `result`
  for (std::size_t unit = 0; unit < units; ++unit) {
    if (at >= written.size()) {
      return false;
    }
    const auto first = static_cast<unsigned char>(written[at]);
    if (text[unit] >= 0x80 && first == '?') {
      result.append(written.data() + copied, at - copied);
      result.commit(writeCharacterReference(text[unit], result.extend(kMaxReferenceBytes)));
      ++lacking;
      copied = ++at;
      continue;
    }
    std::size_t length = 1;
    if (text[unit] >= 0x80 && first >= 0x80) {
      if (lengthOf[first - 0x80] == 0) {
        char bytes[kMaxCharacterBytes];
        const int alone =
            platform::wideToMultiByte(codePage, text + unit, 1, bytes, kMaxCharacterBytes);
        if (alone <= 0 || static_cast<unsigned char>(bytes[0]) != first) {
          return false;
        }
        lengthOf[first - 0x80] = static_cast<unsigned char>(alone);
      }
      length = lengthOf[first - 0x80];
    }
    if (length > written.size() - at) {
      return false;
    }
    at += length;
  }
  if (at != written.size()) {
    return false;
  }
  result.append(written.data() + copied, at - copied);
  out.truncate(before);
  out.append(result.view().data(), result.view().size());
  unmapped.count += lacking;
  return true;
}

// Units of other characters than ASCII and surrogates converted in one call
// once a text has turned out to hold characters that its page lacks.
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
  std::size_t questionMarks = 0;
  bool surrogates = false;
  for (std::size_t at = 0; at < units; ++at) {
    questionMarks += text[at] == '?' ? 1 : 0;
    surrogates = surrogates || unicode::isSurrogate(text[at]);
  }
  // With "?", what the whole call wrote is what the text becomes; only the
  // count is still to be had.
  if (!unmapped.asReference && !surrogates) {
    unmapped.count += questionMarksIn(out.view().substr(before)) - questionMarks;
    return true;
  }
  if (!surrogates && referencesInPlace(codePage, text, units, before, out, unmapped)) {
    return true;
  }
  // Again, in place of what the whole call wrote: ASCII as it is, each
  // surrogate (a pair, or one alone) in a call of its own, and the runs of
  // other characters between them as convertLocating has them.
  out.truncate(before);
  CharacterCache cache;
  auto ascii = [](WideChar unit) { return unit < 0x80; };
  for (std::size_t at = 0; at < units;) {
    std::size_t run = 0;
    if (ascii(text[at])) {
      while (at + run < units && ascii(text[at + run])) {
        ++run;
      }
      appendAscii(text + at, run, out);
    } else if (unicode::isSurrogate(text[at])) {
      run = at + 1 < units && unicode::isHighSurrogate(text[at]) &&
                    unicode::isLowSurrogate(text[at + 1])
                ? 2
                : 1;
      if (!convertEachCharacter(codePage, text + at, run, out, unmapped)) {
        return false;
      }
    } else {
      while (at + run < units && run < kRunUnits && !ascii(text[at + run]) &&
             !unicode::isSurrogate(text[at + run])) {
        ++run;
      }
      if (!convertLocating(codePage, text + at, run, out, unmapped, cache)) {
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
