// code_page.cpp (POSIX) - code page conversion with Windows code page numbers
// and Windows' results (see platform/code_page.h): the single- and
// double-byte pages through the tables of code_page_tables.h, UTF-8 in code.
// No state is kept between calls and nothing is set up per call beyond
// finding the page's table.
#include "platform/backend.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/posix/code_page_tables.h"
#include "platform/unicode.h"

namespace nox::platform::backend {
namespace {

using tables::CodePageTable;

unsigned resolve(unsigned codePage) {
  return codePage == kAnsiCodePage ? ansiCodePage() : codePage;
}

const CodePageTable* tableOf(unsigned page) {
  for (std::size_t i = 0; i < tables::kCodePageTableCount; ++i) {
    if (tables::kCodePageTables[i].codePage == page) {
      return &tables::kCodePageTables[i];
    }
  }
  return nullptr;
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

// Where converted units go. The writer fails when the caller's buffer is
// full, as Windows does; the counter only counts (a size query).
template <typename Unit>
class Writer {
 public:
  Writer(Unit* out, std::size_t capacity) : out_(out), capacity_(capacity) {}
  bool push(unsigned unit) {
    if (used_ == capacity_) {
      return false;
    }
    out_[used_++] = static_cast<Unit>(unit);
    return true;
  }
  template <typename From>
  bool copy(const From* from, std::size_t count) {
    if (capacity_ - used_ < count) {
      return false;
    }
    Unit* to = out_ + used_;
    for (std::size_t i = 0; i < count; ++i) {
      to[i] = static_cast<Unit>(from[i]);
    }
    used_ += count;
    return true;
  }
  std::size_t used() const { return used_; }

 private:
  Unit* out_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

class Counter {
 public:
  bool push(unsigned) {
    ++used_;
    return true;
  }
  template <typename From>
  bool copy(const From*, std::size_t count) {
    used_ += count;
    return true;
  }
  std::size_t used() const { return used_; }

 private:
  std::size_t used_ = 0;
};

// The length of the run of ASCII units at `at`: copied as they are in both
// directions and every page here.
template <typename From>
std::size_t asciiRun(const From* at, const From* end) {
  const From* run = at;
  while (run < end && *run < 0x80) {
    ++run;
  }
  return static_cast<std::size_t>(run - at);
}

// Narrow to UTF-16 through a table. A lead byte takes the next byte with
// it, whatever it is, except a zero byte or the end of the text: then the
// lead byte alone becomes the page's default unit.
template <typename Sink>
bool decodeTable(const CodePageTable& table, const unsigned char* at, const unsigned char* end,
                 Sink& sink) {
  while (at < end) {
    const std::size_t ascii = asciiRun(at, end);
    if (ascii > 0) {
      if (!sink.copy(at, ascii)) {
        return false;
      }
      at += ascii;
      continue;
    }
    const unsigned byte = *at;
    const unsigned row = table.leadRow ? table.leadRow[byte] : 0;
    unsigned unit;
    if (row == 0) {
      unit = table.single[byte];
      at += 1;
    } else if (end - at < 2 || at[1] == 0) {
      unit = table.defaultUnit;
      at += 1;
    } else {
      unit = table.pairs[row - 1][at[1]];
      at += 2;
    }
    if (!sink.push(unit)) {
      return false;
    }
  }
  return true;
}

// UTF-8 to UTF-16 as Windows reads it: each ill-formed sequence's maximal
// subpart (unicode::decodeUtf8) becomes one U+FFFD, and the walk goes on
// after it; but where the first continuation byte makes the sequence
// overlong, a surrogate or beyond U+10FFFF ("E0 80", "ED A0", "F4 90"),
// Windows takes that byte into the U+FFFD too, where the maximal subpart
// ends before it. So a sequence that the end cuts off is one U+FFFD, and the
// bytes after a broken one are read for what they are: Wine instead drops
// everything after a lead byte whose sequence would reach past the end ("E3
// 41" gives U+FFFD alone), which loses text; the comparison with Wine lists
// those cases as known.
template <typename Sink>
bool decodeUtf8(const unsigned char* at, const unsigned char* end, Sink& sink) {
  while (at < end) {
    const std::size_t ascii = asciiRun(at, end);
    if (ascii > 0) {
      if (!sink.copy(at, ascii)) {
        return false;
      }
      at += ascii;
      continue;
    }
    const unicode::Utf8Step step = unicode::decodeUtf8(at, end);
    const bool takesFirstContinuation = !step.wellFormed && step.bytes == 1 &&
                                        unicode::utf8Continuations(*at) > 0 && at + 1 < end &&
                                        unicode::isUtf8Continuation(at[1]);
    at += takesFirstContinuation ? 2 : step.bytes;
    const char32_t value = step.character;
    const bool pushed = value < 0x10000 ? sink.push(static_cast<unsigned>(value))
                                        : sink.push(unicode::highSurrogateOf(value)) &&
                                              sink.push(unicode::lowSurrogateOf(value));
    if (!pushed) {
      return false;
    }
  }
  return true;
}

// UTF-16 to narrow through a table: a unit that the page lacks becomes
// "?", one for each unit (so a pair beyond the BMP gives two), and sets
// `usedDefault`.
template <typename Sink>
bool encodeTable(const CodePageTable& table, const WideChar* at, const WideChar* end, Sink& sink,
                 bool& usedDefault) {
  while (at < end) {
    const std::size_t ascii = asciiRun(at, end);
    if (ascii > 0) {
      if (!sink.copy(at, ascii)) {
        return false;
      }
      at += ascii;
      continue;
    }
    const unsigned unit = *at++;
    const unsigned bytes = table.reverseBlocks[table.reverseIndex[unit >> 8]][unit & 0xFF];
    bool pushed;
    if (bytes == 0) {
      usedDefault = true;
      pushed = sink.push('?');
    } else if (bytes < 0x100) {
      pushed = sink.push(bytes);
    } else {
      pushed = sink.push(bytes >> 8) && sink.push(bytes & 0xFF);
    }
    if (!pushed) {
      return false;
    }
  }
  return true;
}

// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD.
template <typename Sink>
bool encodeUtf8(const WideChar* at, const WideChar* end, Sink& sink) {
  while (at < end) {
    const std::size_t ascii = asciiRun(at, end);
    if (ascii > 0) {
      if (!sink.copy(at, ascii)) {
        return false;
      }
      at += ascii;
      continue;
    }
    unsigned units = 1;
    const char32_t c = unicode::characterAt(*at, at + 1 < end ? at[1] : 0, units);
    at += units;
    unsigned char bytes[unicode::kMaxUtf8Bytes];
    const std::size_t count = unicode::encodeUtf8(c, bytes);
    bool pushed = true;
    for (std::size_t i = 0; i < count && pushed; ++i) {
      pushed = sink.push(bytes[i]);
    }
    if (!pushed) {
      return false;
    }
  }
  return true;
}

// The argument checks both directions share: a text, a length of -1 or
// more than 0, and either a buffer or a request for the size alone.
bool validArguments(const void* text, int length, const void* out, int outCount) {
  return text != nullptr && length >= -1 && length != 0 && outCount >= 0 &&
         (out != nullptr || outCount == 0);
}

// What a conversion returns: the units written, or 0 for none and for a
// count beyond what an int holds.
int countWritten(bool converted, std::size_t units) {
  return converted && units <= static_cast<std::size_t>(INT_MAX) ? static_cast<int>(units) : 0;
}

template <typename Sink>
bool decode(unsigned page, const CodePageTable* table, const unsigned char* text, std::size_t bytes,
            Sink& sink) {
  return page == kUtf8CodePage ? decodeUtf8(text, text + bytes, sink)
                               : decodeTable(*table, text, text + bytes, sink);
}

template <typename Sink>
bool encode(unsigned page, const CodePageTable* table, const WideChar* text, std::size_t units,
            Sink& sink, bool& usedDefault) {
  return page == kUtf8CodePage ? encodeUtf8(text, text + units, sink)
                               : encodeTable(*table, text, text + units, sink, usedDefault);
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
  const CodePageTable* table = tableOf(page);
  if (table == nullptr && page != kUtf8CodePage) {
    return 0;
  }
  const std::size_t bytes = length == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
  const auto* input = reinterpret_cast<const unsigned char*>(text);
  if (out == nullptr) {
    Counter counter;
    const bool converted = decode(page, table, input, bytes, counter);
    return countWritten(converted, counter.used());
  }
  Writer<WideChar> writer(out, static_cast<std::size_t>(outUnits));
  const bool converted = decode(page, table, input, bytes, writer);
  return countWritten(converted, writer.used());
}

int wideToMultiByte(unsigned codePage, const WideChar* text, int length, char* out, int outBytes,
                    bool* usedDefault) {
  bool used = false;
  if (usedDefault != nullptr) {
    *usedDefault = false;
  }
  if (!validArguments(text, length, out, outBytes)) {
    return 0;
  }
  const unsigned page = resolve(codePage);
  const CodePageTable* table = tableOf(page);
  if (table == nullptr && page != kUtf8CodePage) {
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
  if (out == nullptr) {
    Counter counter;
    const bool converted = encode(page, table, text, units, counter, used);
    if (converted && usedDefault != nullptr) {
      *usedDefault = used;
    }
    return countWritten(converted, counter.used());
  }
  Writer<char> writer(out, static_cast<std::size_t>(outBytes));
  const bool converted = encode(page, table, text, units, writer, used);
  if (converted && usedDefault != nullptr) {
    *usedDefault = used;
  }
  return countWritten(converted, writer.used());
}

int maxBytesPerWideUnit(unsigned codePage) {
  const unsigned page = resolve(codePage);
  if (page == kUtf8CodePage) {
    return 4;  // GetCPInfo's MaxCharSize; a unit alone never needs more than 3
  }
  const CodePageTable* table = tableOf(page);
  if (table == nullptr) {
    return 0;
  }
  return table->leadRow ? 2 : 1;
}

}  // namespace nox::platform::backend
