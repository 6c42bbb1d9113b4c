// code_page_table - every conversion the library can ask of the code page
// layer, as a table: built for Windows it records what the system gives,
// built for POSIX it holds its own layer against such a record.
//
//   code_page_table --dump FILE
//       writes the table of this build's conversions into FILE.
//   code_page_table --compare FILE [--known KNOWN]
//       converts every input of the table in FILE with this build and counts
//       the results that differ; KNOWN lists the differences that are
//       accepted (one "kind code-page input" a line, "#" starts a comment).
//       Exits 0 when every difference is a known one, 1 otherwise, and 77
//       (a skip) when FILE is missing.
//
// The inputs, per code page (932, 936, 949, 950, 1252, 65001): every single
// byte, every pair of a byte from 80 on and any second byte, every UTF-16
// unit alone (lone surrogates included) and a few pairs; for the other ANSI
// code pages (874, 1250 to 1258) the same without the pairs; for 65001 also
// sequences of three and four bytes (valid, cut off, overlong, surrogates,
// beyond U+10FFFF). A line of the table is
//   m CODEPAGE BYTES UNITS     narrow to UTF-16, explicit length
//   w CODEPAGE UNITS BYTES     UTF-16 to narrow, explicit length
// in hex, "-" for a conversion that failed; a size query that disagrees
// with the conversion adds "size=N".
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/code_page.h"

namespace {

using nox::WideChar;
namespace platform = nox::platform;

// The pages that get every pair as well: the double-byte pages and UTF-8.
const unsigned kPairedCodePages[] = {932, 936, 949, 950, 1252, 65001};
// The other ANSI code pages of Windows: single bytes and units only.
const unsigned kSingleByteCodePages[] = {874, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258};

std::string hexBytes(const unsigned char* bytes, std::size_t count) {
  std::string text;
  char digits[3];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    text += digits;
  }
  return text.empty() ? "-" : text;
}

std::string hexUnits(const WideChar* units, std::size_t count) {
  std::string text;
  char digits[5];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(units[i]));
    text += digits;
  }
  return text.empty() ? "-" : text;
}

bool parseHex(const std::string& text, std::size_t digitsPerUnit, std::vector<unsigned>& out) {
  out.clear();
  if (text == "-") {
    return true;
  }
  if (text.size() % digitsPerUnit != 0) {
    return false;
  }
  for (std::size_t at = 0; at < text.size(); at += digitsPerUnit) {
    char* end = nullptr;
    const std::string piece = text.substr(at, digitsPerUnit);
    out.push_back(static_cast<unsigned>(std::strtoul(piece.c_str(), &end, 16)));
    if (*end != '\0') {
      return false;
    }
  }
  return true;
}

// The result column of an "m" line for `bytes`.
std::string narrowToWide(unsigned codePage, const std::vector<unsigned char>& bytes) {
  const char* text = reinterpret_cast<const char*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  WideChar out[16];
  const int written = platform::multiByteToWide(codePage, text, length, out, 16);
  const int needed = platform::multiByteToWide(codePage, text, length, nullptr, 0);
  std::string result =
      written > 0 ? hexUnits(out, static_cast<std::size_t>(written)) : std::string("-");
  if (needed != written) {
    result += " size=" + std::to_string(needed);
  }
  return result;
}

// The result column of a "w" line for `units`.
std::string wideToNarrow(unsigned codePage, const std::vector<WideChar>& units) {
  const int length = static_cast<int>(units.size());
  unsigned char out[32];
  char* bytes = reinterpret_cast<char*>(out);
  const int written = platform::wideToMultiByte(codePage, units.data(), length, bytes, 32);
  const int needed = platform::wideToMultiByte(codePage, units.data(), length, nullptr, 0);
  std::string result =
      written > 0 ? hexBytes(out, static_cast<std::size_t>(written)) : std::string("-");
  if (needed != written) {
    result += " size=" + std::to_string(needed);
  }
  return result;
}

// Sequences of three and four bytes for UTF-8: every lead byte from E0 with
// continuation bytes, the edges of the overlong, surrogate and beyond-U+10FFFF
// ranges, and an ASCII byte or a non-continuation byte where a sequence is
// cut off.
std::vector<std::vector<unsigned char>> utf8Sequences() {
  std::vector<std::vector<unsigned char>> sequences;
  const unsigned char ends[] = {0x41, 0x80, 0xBF, 0xC0};
  for (unsigned lead = 0xE0; lead <= 0xFF; ++lead) {
    for (unsigned second = 0x80; second <= 0xBF; ++second) {
      for (unsigned char third : ends) {
        sequences.push_back(
            {static_cast<unsigned char>(lead), static_cast<unsigned char>(second), third});
      }
    }
  }
  const unsigned char seconds[] = {0x80, 0x8F, 0x90, 0xBF};
  const unsigned char thirds[] = {0x80, 0xBF};
  for (unsigned lead = 0xF0; lead <= 0xF7; ++lead) {
    for (unsigned char second : seconds) {
      for (unsigned char third : thirds) {
        for (unsigned char fourth : ends) {
          sequences.push_back({static_cast<unsigned char>(lead), second, third, fourth});
        }
      }
    }
  }
  // Longer texts: a surrogate pair spelled in UTF-8, five- and six-byte
  // forms, runs of continuation bytes, cut-off sequences between ASCII.
  const std::vector<std::vector<unsigned char>> longer = {
      {0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80},
      {0xF8, 0x88, 0x80, 0x80, 0x80},
      {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80},
      {0x80, 0x80, 0x80, 0x80},
      {0x41, 0xE3, 0x81, 0x42, 0xF0, 0x9F, 0x98, 0x43},
      {0xE3, 0x81, 0xE3, 0x81, 0x82},
      {0xF0, 0x9F, 0x98, 0x80, 0x80},
      {0xC3, 0xA9, 0xC3},
  };
  sequences.insert(sequences.end(), longer.begin(), longer.end());
  return sequences;
}

// Wide texts of more than one unit: pairs, a pair cut off by ASCII, two
// high surrogates in a row, a pair in reverse order.
std::vector<std::vector<WideChar>> widePairs() {
  return {{0xD83D, 0xDE00}, {0xD800, 0xDC00}, {0xDBFF, 0xDFFF}, {0xD83D, 0x0041},
          {0xD83D, 0xD83D}, {0xDE00, 0xD83D}, {0x0041, 0xDE00}, {0x3042, 0xD840, 0xDC0B}};
}

void dumpCodePage(unsigned codePage, bool pairs, std::ostream& out) {
  std::vector<unsigned char> bytes(1);
  for (unsigned b = 0; b <= 0xFF; ++b) {
    bytes[0] = static_cast<unsigned char>(b);
    out << "m " << codePage << ' ' << hexBytes(bytes.data(), 1) << ' '
        << narrowToWide(codePage, bytes) << '\n';
  }
  bytes.resize(2);
  for (unsigned lead = 0x80; pairs && lead <= 0xFF; ++lead) {
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      bytes[0] = static_cast<unsigned char>(lead);
      bytes[1] = static_cast<unsigned char>(trail);
      out << "m " << codePage << ' ' << hexBytes(bytes.data(), 2) << ' '
          << narrowToWide(codePage, bytes) << '\n';
    }
  }
  if (codePage == platform::kUtf8CodePage) {
    for (const std::vector<unsigned char>& sequence : utf8Sequences()) {
      out << "m " << codePage << ' ' << hexBytes(sequence.data(), sequence.size()) << ' '
          << narrowToWide(codePage, sequence) << '\n';
    }
  }
  std::vector<WideChar> units(1);
  for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
    units[0] = static_cast<WideChar>(unit);
    out << "w " << codePage << ' ' << hexUnits(units.data(), 1) << ' '
        << wideToNarrow(codePage, units) << '\n';
  }
  for (const std::vector<WideChar>& pair : widePairs()) {
    out << "w " << codePage << ' ' << hexUnits(pair.data(), pair.size()) << ' '
        << wideToNarrow(codePage, pair) << '\n';
  }
}

int dump(const char* path) {
  std::ofstream out(path, std::ios::binary);
  if (!out) {
    std::fprintf(stderr, "code_page_table: cannot write %s\n", path);
    return 1;
  }
  for (unsigned codePage : kPairedCodePages) {
    dumpCodePage(codePage, true, out);
  }
  for (unsigned codePage : kSingleByteCodePages) {
    dumpCodePage(codePage, false, out);
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "code_page_table: writing %s failed\n", path);
    return 1;
  }
  std::printf("code_page_table: wrote %s\n", path);
  return 0;
}

// "kind code-page input" of each accepted difference.
std::set<std::string> readKnown(const char* path) {
  std::set<std::string> known;
  if (path == nullptr) {
    return known;
  }
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t comment = line.find('#');
    if (comment != std::string::npos) {
      line.erase(comment);
    }
    std::istringstream fields(line);
    std::string kind;
    std::string codePage;
    std::string input;
    if (fields >> kind >> codePage >> input) {
      known.insert(kind + ' ' + codePage + ' ' + input);
    }
  }
  return known;
}

struct Tally {
  unsigned long lines = 0;
  unsigned long differences = 0;
  unsigned long known = 0;
};

int compare(const char* path, const char* knownPath) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::printf(
        "code_page_table: skipped: no record of Windows' conversions at %s; the win32 "
        "suite writes it (code_page_windows_record)\n",
        path);
    return 77;
  }
  const std::set<std::string> known = readKnown(knownPath);
  std::map<unsigned, Tally> tallies;
  unsigned long shown = 0;
  std::string line;
  unsigned long lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    std::istringstream fields(line);
    std::string kind;
    unsigned codePage = 0;
    std::string input;
    if (!(fields >> kind >> codePage >> input) || (kind != "m" && kind != "w")) {
      std::printf("code_page_table: %s:%lu: not a table line\n", path, lineNumber);
      return 1;
    }
    std::string expected;
    std::getline(fields, expected);
    expected.erase(0, expected.find_first_not_of(' '));
    std::vector<unsigned> values;
    std::string got;
    if (kind == "m" && parseHex(input, 2, values)) {
      got = narrowToWide(codePage, std::vector<unsigned char>(values.begin(), values.end()));
    } else if (kind == "w" && parseHex(input, 4, values)) {
      got = wideToNarrow(codePage, std::vector<WideChar>(values.begin(), values.end()));
    } else {
      std::printf("code_page_table: %s:%lu: bad input %s\n", path, lineNumber, input.c_str());
      return 1;
    }
    Tally& tally = tallies[codePage];
    ++tally.lines;
    if (got == expected) {
      continue;
    }
    const std::string key = kind + ' ' + std::to_string(codePage) + ' ' + input;
    if (known.count(key) != 0) {
      ++tally.known;
      continue;
    }
    ++tally.differences;
    if (++shown <= 60) {
      std::printf("differs: %s  windows %s  here %s\n", key.c_str(), expected.c_str(), got.c_str());
    }
  }
  unsigned long total = 0;
  for (const auto& [codePage, tally] : tallies) {
    std::printf("code page %u: %lu differences, %lu known, in %lu conversions\n", codePage,
                tally.differences, tally.known, tally.lines);
    total += tally.differences;
  }
  std::printf("code_page_table: %lu differences from Windows\n", total);
  return total == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) {
    return dump(argv[2]);
  }
  if ((argc == 3 || argc == 5) && std::strcmp(argv[1], "--compare") == 0) {
    const bool withKnown = argc == 5 && std::strcmp(argv[3], "--known") == 0;
    if (argc == 5 && !withKnown) {
      return 2;
    }
    return compare(argv[2], withKnown ? argv[4] : nullptr);
  }
  std::fprintf(stderr, "usage: code_page_table --dump FILE | --compare FILE [--known KNOWN]\n");
  return 2;
}
