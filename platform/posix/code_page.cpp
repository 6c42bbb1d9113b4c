// code_page.cpp (POSIX) - code page conversion through iconv, with Windows
// code page numbers and Windows' rules for what cannot be converted (see
// platform/code_page.h).
#include "platform/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace nox::platform {
namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr const char* kUtf16Name = "UTF-16BE";
#else
constexpr const char* kUtf16Name = "UTF-16LE";
#endif

constexpr WideChar kReplacementCharacter = 0xFFFD;

// Windows code page numbers that iconv knows under another name than
// "CP<number>". Index: none; searched in order.
struct CodePageName {
  unsigned codePage;
  const char* iconvName;
};
static const CodePageName kCodePageNames[] = {
    {20127, "ASCII"},       {20932, "EUC-JP"},      {51932, "EUC-JP"},     {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"}, {51936, "EUC-CN"},     {51949, "EUC-KR"},
    {54936, "GB18030"},     {65001, "UTF-8"},       {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"}, {20866, "KOI8-R"},      {21866, "KOI8-U"},     {10000, "MACINTOSH"},
};

// Most bytes per UTF-16 unit, as GetCPInfo's MaxCharSize gives it.
struct CodePageWidth {
  unsigned codePage;
  int maxBytes;
};
static const CodePageWidth kMultiByteWidths[] = {
    {932, 2},   {936, 2},   {949, 2},   {950, 2},   {1361, 2},  {51936, 2},
    {51949, 2}, {20932, 3}, {51932, 3}, {54936, 4}, {65001, 4},
};

// Writes the iconv name of `codePage` into `name`.
void iconvNameOf(unsigned codePage, char (&name)[24]) {
  for (const CodePageName& entry : kCodePageNames) {
    if (entry.codePage == codePage) {
      std::snprintf(name, sizeof name, "%s", entry.iconvName);
      return;
    }
  }
  std::snprintf(name, sizeof name, "CP%u", codePage);
}

unsigned resolve(unsigned codePage) {
  return codePage == kAnsiCodePage ? ansiCodePage() : codePage;
}

// The Windows code page that a POSIX locale name stands for.
unsigned codePageOfLocale(const char* locale) {
  if (std::strncmp(locale, "ja", 2) == 0) return 932;
  if (std::strncmp(locale, "ko", 2) == 0) return 949;
  if (std::strncmp(locale, "zh_TW", 5) == 0 || std::strncmp(locale, "zh_HK", 5) == 0) return 950;
  if (std::strncmp(locale, "zh", 2) == 0) return 936;
  return 1252;
}

// iconv descriptors are costly to open and hold a state, so each thread keeps
// its last few, keyed by code page and direction, and resets one before use.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (Entry& entry : entries_) {
      if (entry.open) iconv_close(entry.descriptor);
    }
  }

  // A reset descriptor, or null when iconv knows neither side.
  iconv_t* get(unsigned codePage, bool toWide) {
    for (Entry& entry : entries_) {
      if (entry.open && entry.codePage == codePage && entry.toWide == toWide) {
        iconv(entry.descriptor, nullptr, nullptr, nullptr, nullptr);
        return &entry.descriptor;
      }
    }
    char name[24];
    iconvNameOf(codePage, name);
    iconv_t descriptor = toWide ? iconv_open(kUtf16Name, name) : iconv_open(name, kUtf16Name);
    if (descriptor == reinterpret_cast<iconv_t>(-1)) return nullptr;
    Entry& slot = entries_[next_];
    next_ = (next_ + 1) % kEntries;
    if (slot.open) iconv_close(slot.descriptor);
    slot = Entry{codePage, toWide, true, descriptor};
    return &slot.descriptor;
  }

 private:
  struct Entry {
    unsigned codePage = 0;
    bool toWide = false;
    bool open = false;
    iconv_t descriptor{};
  };
  static constexpr unsigned kEntries = 4;
  Entry entries_[kEntries];
  unsigned next_ = 0;
};

iconv_t* converterFor(unsigned codePage, bool toWide) {
  thread_local ConverterCache cache;
  return cache.get(codePage, toWide);
}

// Where converted bytes go: the caller's buffer, or (when only the size is
// asked for) a scratch area that is counted and reused.
class Output {
 public:
  Output(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  char* cursor() { return buffer_ ? buffer_ + used_ : scratch_ + scratchUsed_; }
  std::size_t room() const { return buffer_ ? capacity_ - used_ : sizeof scratch_ - scratchUsed_; }
  void advance(std::size_t bytes) {
    if (buffer_) {
      used_ += bytes;
    } else {
      scratchUsed_ += bytes;
    }
  }
  // Room ran out: false when the caller's buffer is full; the scratch area
  // is counted and emptied instead.
  bool makeRoom() {
    if (buffer_) return false;
    used_ += scratchUsed_;
    scratchUsed_ = 0;
    return true;
  }
  bool append(const void* bytes, std::size_t count) {
    while (room() < count) {
      if (!makeRoom()) return false;
    }
    std::memcpy(cursor(), bytes, count);
    advance(count);
    return true;
  }
  std::size_t total() const { return used_ + scratchUsed_; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  char scratch_[512];
  std::size_t scratchUsed_ = 0;
};

// Runs `descriptor` over the input; at a sequence it refuses, `skip` tells
// how many input bytes to step over and `replace` what to write instead.
// Returns the bytes written, or -1 when the output does not fit.
template <typename Skip, typename Replace>
long convert(iconv_t descriptor, const char* input, std::size_t inputBytes, Output& output,
             Skip skip, Replace replace) {
  char* in = const_cast<char*>(input);  // iconv's signature; it does not write
  std::size_t left = inputBytes;
  while (left > 0) {
    char* out = output.cursor();
    std::size_t room = output.room();
    const std::size_t before = room;
    const std::size_t result = iconv(descriptor, &in, &left, &out, &room);
    output.advance(before - room);
    if (result != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      if (!output.makeRoom()) return -1;
    } else {  // EILSEQ, or EINVAL: a sequence that is wrong or cut off
      const std::size_t step = skip(in, left);
      in += step;
      left -= step;
      if (!replace(output)) return -1;
    }
  }
  // A stateful target closes its shift state here.
  for (;;) {
    char* out = output.cursor();
    std::size_t room = output.room();
    const std::size_t before = room;
    const std::size_t result = iconv(descriptor, nullptr, nullptr, &out, &room);
    output.advance(before - room);
    if (result != static_cast<std::size_t>(-1)) break;
    if (errno != E2BIG || !output.makeRoom()) return -1;
  }
  return static_cast<long>(output.total());
}

}  // namespace

unsigned ansiCodePage() {
  if (const char* setting = std::getenv("NOX_ANSI_CODEPAGE")) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(setting, &end, 10);
    if (end != setting && *end == '\0' && number > 0 && number < 65536) {
      return static_cast<unsigned>(number);
    }
  }
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* locale = std::getenv(variable);
    if (locale && *locale) return codePageOfLocale(locale);
  }
  return 1252;
}

int multiByteToWide(unsigned codePage, const char* text, int length, WideChar* out, int outUnits) {
  if (!text || length < -1 || length == 0 || outUnits < 0 || (!out && outUnits != 0)) return 0;
  iconv_t* descriptor = converterFor(resolve(codePage), true);
  if (!descriptor) return 0;
  const std::size_t bytes = length == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
  Output output(reinterpret_cast<char*>(out),
                static_cast<std::size_t>(outUnits) * sizeof(WideChar));
  // A byte that is not valid in the code page becomes one U+FFFD.
  const long written = convert(
      *descriptor, text, bytes, output, [](const char*, std::size_t) { return std::size_t{1}; },
      [](Output& sink) {
        return sink.append(&kReplacementCharacter, sizeof kReplacementCharacter);
      });
  if (written <= 0) return 0;
  return static_cast<int>(static_cast<std::size_t>(written) / sizeof(WideChar));
}

int wideToMultiByte(unsigned codePage, const WideChar* text, int length, char* out, int outBytes) {
  if (!text || length < -1 || length == 0 || outBytes < 0 || (!out && outBytes != 0)) return 0;
  const unsigned page = resolve(codePage);
  iconv_t* descriptor = converterFor(page, false);
  if (!descriptor) return 0;
  std::size_t units = 0;
  if (length == -1) {
    while (text[units] != 0) ++units;
    ++units;
  } else {
    units = static_cast<std::size_t>(length);
  }
  Output output(out, static_cast<std::size_t>(outBytes));
  // A unit the page lacks becomes the default character, one for each unit
  // as Windows does (a pair beyond the BMP gives two); for UTF-8 a lone
  // surrogate becomes U+FFFD.
  const bool utf8 = page == kUtf8CodePage;
  const long written = convert(
      *descriptor, reinterpret_cast<const char*>(text), units * sizeof(WideChar), output,
      [](const char*, std::size_t left) { return std::min(left, sizeof(WideChar)); },
      [utf8](Output& sink) {
        static const char kUtf8Replacement[] = {'\xEF', '\xBF', '\xBD'};
        return utf8 ? sink.append(kUtf8Replacement, sizeof kUtf8Replacement) : sink.append("?", 1);
      });
  if (written <= 0) return 0;
  return static_cast<int>(written);
}

int maxBytesPerWideUnit(unsigned codePage) {
  const unsigned page = resolve(codePage);
  for (const CodePageWidth& entry : kMultiByteWidths) {
    if (entry.codePage == page) return entry.maxBytes;
  }
  const bool singleByte = (page >= 1250 && page <= 1258) || page == 874 || page == 437 ||
                          page == 850 || page == 852 || page == 866 || page == 20127 ||
                          (page >= 28591 && page <= 28605) || page == 20866 || page == 21866 ||
                          page == 10000;
  return singleByte ? 1 : 0;
}

}  // namespace nox::platform
