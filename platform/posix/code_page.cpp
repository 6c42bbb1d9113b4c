// code_page.cpp (POSIX) - code page conversion through iconv, with Windows
// code page numbers and Windows' rules for what cannot be converted (see
// platform/code_page.h).
#include "platform/backend.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace nox::platform::backend {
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
  if (std::strncmp(locale, "ja", 2) == 0) {
    return 932;
  }
  if (std::strncmp(locale, "ko", 2) == 0) {
    return 949;
  }
  if (std::strncmp(locale, "zh_TW", 5) == 0 || std::strncmp(locale, "zh_HK", 5) == 0) {
    return 950;
  }
  if (std::strncmp(locale, "zh", 2) == 0) {
    return 936;
  }
  return 1252;
}

// The iconv descriptor of one conversion, opened for it and closed at its
// end. None is kept between calls: a per-thread cache would need a
// destructor at thread exit, and glibc ends the process when the memory to
// register one cannot be had.
class Converter {
 public:
  Converter(unsigned codePage, bool toWide) {
    char name[24];
    iconvNameOf(codePage, name);
    descriptor_ = toWide ? iconv_open(kUtf16Name, name) : iconv_open(name, kUtf16Name);
  }
  ~Converter() {
    if (*this) {
      iconv_close(descriptor_);
    }
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // False when iconv knows neither side ((iconv_t)-1 is how iconv_open
  // reports failure).
  explicit operator bool() const {
    return descriptor_ != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  }
  iconv_t operator*() const { return descriptor_; }

 private:
  iconv_t descriptor_;
};

// Where converted bytes go: the caller's buffer, or (when only the size is
// asked for) a scratch area that is counted and reused.
class Output {
 public:
  // The scratch area is left unset: it is only written to and counted.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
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
    if (buffer_) {
      return false;
    }
    used_ += scratchUsed_;
    scratchUsed_ = 0;
    return true;
  }
  bool append(const void* bytes, std::size_t count) {
    while (room() < count) {
      if (!makeRoom()) {
        return false;
      }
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
// False when the output does not fit.
template <typename Skip, typename Replace>
bool convertPiece(iconv_t descriptor, const char* input, std::size_t inputBytes, Output& output,
                  Skip skip, Replace replace) {
  char* in = const_cast<char*>(input);  // iconv's signature; it does not write
  std::size_t left = inputBytes;
  while (left > 0) {
    char* out = output.cursor();
    std::size_t room = output.room();
    const std::size_t before = room;
    const std::size_t result = iconv(descriptor, &in, &left, &out, &room);
    output.advance(before - room);
    if (result != static_cast<std::size_t>(-1)) {
      break;
    }
    if (errno == E2BIG) {
      if (!output.makeRoom()) {
        return false;
      }
    } else {  // EILSEQ, or EINVAL: a sequence that is wrong or cut off
      const std::size_t step = skip(in, left);
      in += step;
      left -= step;
      if (!replace(output)) {
        return false;
      }
    }
  }
  return true;
}

// A stateful target closes its shift state at the end of the text.
bool closeShiftState(iconv_t descriptor, Output& output) {
  for (;;) {
    char* out = output.cursor();
    std::size_t room = output.room();
    const std::size_t before = room;
    const std::size_t result = iconv(descriptor, nullptr, nullptr, &out, &room);
    output.advance(before - room);
    if (result != static_cast<std::size_t>(-1)) {
      return true;
    }
    if (errno != E2BIG || !output.makeRoom()) {
      return false;
    }
  }
}

// Code pages whose bytes 00 to 7F are ASCII wherever a character starts and
// that keep no shift state: runs of ASCII skip iconv, which costs far more
// per character than a copy (web pages are half markup).
bool isAsciiCompatible(unsigned page) {
  return page == 874 || page == 932 || page == 936 || page == 949 || page == 950 ||
         (page >= 1250 && page <= 1258) || page == 20127 || (page >= 28591 && page <= 28605) ||
         page == kUtf8CodePage;
}

// Whether `byte` starts a two-byte character of `page`, whose second byte
// may lie in the ASCII range.
bool isLeadByte(unsigned page, unsigned char byte) {
  switch (page) {
    case 932:
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
      return byte >= 0x81 && byte <= 0xFE;
    default:
      return false;
  }
}

// Appends `count` ASCII units or bytes, each as one unit of the output.
template <typename To, typename From>
bool appendAscii(Output& output, const From* from, std::size_t count) {
  while (count > 0) {
    std::size_t fit = output.room() / sizeof(To);
    if (fit == 0) {
      if (!output.makeRoom()) {
        return false;
      }
      continue;
    }
    if (fit > count) {
      fit = count;
    }
    To* to = reinterpret_cast<To*>(output.cursor());
    for (std::size_t i = 0; i < fit; ++i) {
      to[i] = static_cast<To>(from[i]);
    }
    output.advance(fit * sizeof(To));
    from += fit;
    count -= fit;
  }
  return true;
}

// The argument checks both directions share: a text, a length of -1 or
// more than 0, and either a buffer or a request for the size alone.
bool validArguments(const void* text, int length, const void* out, int outCount) {
  return text != nullptr && length >= -1 && length != 0 && outCount >= 0 &&
         (out != nullptr || outCount == 0);
}

// Converts the `count` units of `text` (bytes or UTF-16 units) into
// `output`. Where the page allows it, runs of ASCII are copied and only the
// pieces between them go through iconv; `pieceEnd` gives the end of the
// piece of whole characters that starts at a unit of 80 or above. False
// when the output does not fit.
template <typename To, typename From, typename PieceEnd, typename Skip, typename Replace>
bool convertText(unsigned page, iconv_t descriptor, const From* text, std::size_t count,
                 Output& output, PieceEnd pieceEnd, Skip skip, Replace replace) {
  if (!isAsciiCompatible(page)) {
    return convertPiece(descriptor, reinterpret_cast<const char*>(text), count * sizeof(From),
                        output, skip, replace) &&
           closeShiftState(descriptor, output);
  }
  const From* at = text;
  const From* end = text + count;
  while (at < end) {
    const From* run = at;
    while (at < end && *at < 0x80) {
      ++at;
    }
    if (!appendAscii<To>(output, run, static_cast<std::size_t>(at - run))) {
      return false;
    }
    const From* piece = at;
    at = pieceEnd(at, end);
    if (at > piece &&
        !convertPiece(descriptor, reinterpret_cast<const char*>(piece),
                      static_cast<std::size_t>(at - piece) * sizeof(From), output, skip, replace)) {
      return false;
    }
  }
  return true;
}

// What a conversion returns: the units written, or 0 for none and for a
// count beyond what an int holds.
int countWritten(const Output& output, std::size_t unitSize) {
  const std::size_t units = output.total() / unitSize;
  return units <= static_cast<std::size_t>(INT_MAX) ? static_cast<int>(units) : 0;
}

// The setting is read once, at first use: Windows too fixes the ANSI code
// page for the life of a process, and every conversion asks for it.
unsigned readAnsiCodePageSetting() {
  if (const char* setting = std::getenv("NOX_ANSI_CODEPAGE")) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(setting, &end, 10);
    if (end != setting && *end == '\0' && number > 0 && number < 65536) {
      return static_cast<unsigned>(number);
    }
  }
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* locale = std::getenv(variable);
    if (locale && *locale) {
      return codePageOfLocale(locale);
    }
  }
  return 1252;
}

}  // namespace

unsigned ansiCodePage() {
  static const unsigned page = readAnsiCodePageSetting();
  return page;
}

int multiByteToWide(unsigned codePage, const char* text, int length, WideChar* out, int outUnits) {
  if (!validArguments(text, length, out, outUnits)) {
    return 0;
  }
  const unsigned page = resolve(codePage);
  const Converter descriptor(page, true);
  if (!descriptor) {
    return 0;
  }
  const std::size_t bytes = length == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
  Output output(reinterpret_cast<char*>(out),
                static_cast<std::size_t>(outUnits) * sizeof(WideChar));
  // A byte that is not valid in the code page becomes one U+FFFD.
  auto skip = [](const char*, std::size_t) { return std::size_t{1}; };
  auto replace = [](Output& sink) {
    return sink.append(&kReplacementCharacter, sizeof kReplacementCharacter);
  };
  // Whole characters only: a lead byte takes its trail byte with it, also
  // one in the ASCII range.
  auto pieceEnd = [page](const unsigned char* at, const unsigned char* end) {
    while (at < end && *at >= 0x80) {
      at += (isLeadByte(page, *at) && end - at > 1) ? 2 : 1;
    }
    return at;
  };
  if (!convertText<WideChar>(page, *descriptor, reinterpret_cast<const unsigned char*>(text), bytes,
                             output, pieceEnd, skip, replace)) {
    return 0;
  }
  return countWritten(output, sizeof(WideChar));
}

int wideToMultiByte(unsigned codePage, const WideChar* text, int length, char* out, int outBytes) {
  if (!validArguments(text, length, out, outBytes)) {
    return 0;
  }
  const unsigned page = resolve(codePage);
  const Converter descriptor(page, false);
  if (!descriptor) {
    return 0;
  }
  std::size_t units = 0;
  if (length == -1) {
    while (text[units] != 0) {
      ++units;
    }
    ++units;
  } else {
    units = static_cast<std::size_t>(length);
  }
  Output output(out, static_cast<std::size_t>(outBytes));
  // A unit the page lacks becomes the default character, one for each unit
  // as Windows does (a pair beyond the BMP gives two); for UTF-8 a lone
  // surrogate becomes U+FFFD.
  auto skip = [](const char*, std::size_t left) { return std::min(left, sizeof(WideChar)); };
  auto replace = [utf8 = page == kUtf8CodePage](Output& sink) {
    static const char kUtf8Replacement[] = {'\xEF', '\xBF', '\xBD'};
    return utf8 ? sink.append(kUtf8Replacement, sizeof kUtf8Replacement) : sink.append("?", 1);
  };
  // A unit of 80 or above is never half of an ASCII character, and an ASCII
  // unit never half of a pair: the piece holds whole characters.
  auto pieceEnd = [](const WideChar* at, const WideChar* end) {
    while (at < end && *at >= 0x80) {
      ++at;
    }
    return at;
  };
  if (!convertText<char>(page, *descriptor, text, units, output, pieceEnd, skip, replace)) {
    return 0;
  }
  return countWritten(output, 1);
}

int maxBytesPerWideUnit(unsigned codePage) {
  const unsigned page = resolve(codePage);
  for (const CodePageWidth& entry : kMultiByteWidths) {
    if (entry.codePage == page) {
      return entry.maxBytes;
    }
  }
  const bool singleByte = (page >= 1250 && page <= 1258) || page == 874 || page == 437 ||
                          page == 850 || page == 852 || page == 866 || page == 20127 ||
                          (page >= 28591 && page <= 28605) || page == 20866 || page == 21866 ||
                          page == 10000;
  return singleByte ? 1 : 0;
}

}  // namespace nox::platform::backend
