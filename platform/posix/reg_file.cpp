// reg_file.cpp (POSIX) - reading the REGEDIT4 registry file (the test
// support writes it: platform/testing/posix/reg_file_writer.cpp).
#include "platform/posix/reg_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/ascii_case.h"
#include "platform/file_text.h"
#include "platform/registry_value.h"

namespace nox::platform::posix {

namespace {

constexpr const char* kDefaultRegistryFile = "/etc/nox/registry.reg";
using detail::kRegBinary;
using detail::kRegDword;
using detail::kRegSz;

bool startsWithNoCase(const std::string& text, std::size_t at, const char* word) {
  const std::size_t n = std::strlen(word);
  if (text.size() - at < n) {
    return false;
  }
  return sameIgnoringAsciiCase(std::string_view(text.data() + at, n), word);
}

void skipBlanks(const std::string& text, std::size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
    ++at;
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  c = asciiLower(c);
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

// Reads the hex digits from `at` on into `number` (its low 32 bits) and
// leaves `at` after them; the count of digits read. The caller bounds the
// count, so a longer number is refused rather than cut.
std::size_t readHexNumber(const std::string& line, std::size_t& at, std::uint32_t& number) {
  number = 0;
  std::size_t digits = 0;
  for (; at < line.size() && hexDigit(line[at]) >= 0; ++at, ++digits) {
    number = number * 16 + static_cast<std::uint32_t>(hexDigit(line[at]));
  }
  return digits;
}

// Reads a quoted text starting at `at` (on the opening quote), resolving the
// escapes; leaves `at` after the closing quote. False when it is unterminated.
bool readQuoted(const std::string& line, std::size_t& at, std::string& out) {
  if (at >= line.size() || line[at] != '"') {
    return false;
  }
  ++at;
  out.clear();
  while (at < line.size()) {
    const char c = line[at++];
    if (c == '"') {
      return true;
    }
    if (c != '\\' || at >= line.size()) {
      out += c;
      continue;
    }
    const char next = line[at++];
    switch (next) {
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      default:  // not an escape: both characters stand as written
        out += '\\';
        out += next;
        break;
    }
  }
  return false;
}

// Reads "xx,xx,..." (one or two hex digits a byte, blanks allowed between)
// up to the end of `text`. An empty list gives zero bytes.
bool readHexBytes(const std::string& text, std::size_t at, std::string& out) {
  out.clear();
  skipBlanks(text, at);
  if (at >= text.size()) {
    return true;
  }
  for (;;) {
    skipBlanks(text, at);
    int byte = 0;
    std::size_t digits = 0;
    for (; at < text.size() && hexDigit(text[at]) >= 0 && digits < 2; ++at, ++digits) {
      byte = byte * 16 + hexDigit(text[at]);
    }
    if (digits == 0) {
      return false;
    }
    out += static_cast<char>(byte);
    skipBlanks(text, at);
    if (at >= text.size()) {
      return true;
    }
    if (text[at] != ',') {
      return false;
    }
    ++at;
  }
}

// Reads the data after '=' into `value`; false when it is not readable.
// `remove` is set for the "-" form.
bool readData(const std::string& line, std::size_t at, RegFileValue& value, bool& remove) {
  remove = false;
  skipBlanks(line, at);
  if (at >= line.size()) {
    return false;
  }
  if (line[at] == '-') {
    std::size_t rest = at + 1;
    skipBlanks(line, rest);
    remove = rest == line.size();
    return remove;
  }
  if (line[at] == '"') {
    if (!readQuoted(line, at, value.data)) {
      return false;
    }
    value.data += '\0';
    value.type = kRegSz;
    return true;
  }
  if (startsWithNoCase(line, at, "dword:")) {
    at += 6;
    std::uint32_t number = 0;
    const std::size_t digits = readHexNumber(line, at, number);
    skipBlanks(line, at);
    if (digits == 0 || digits > 8 || at != line.size()) {
      return false;
    }
    value.type = kRegDword;
    value.data.assign(4, '\0');
    for (int i = 0; i < 4; ++i) {
      value.data[i] = static_cast<char>((number >> (8 * i)) & 0xFFu);
    }
    return true;
  }
  if (startsWithNoCase(line, at, "hex:")) {
    value.type = kRegBinary;
    return readHexBytes(line, at + 4, value.data);
  }
  if (startsWithNoCase(line, at, "hex(")) {
    at += 4;
    std::uint32_t type = 0;
    const std::size_t digits = readHexNumber(line, at, type);
    if (digits == 0 || digits > 8 || line.compare(at, 2, "):") != 0) {
      return false;
    }
    value.type = type;
    return readHexBytes(line, at + 2, value.data);
  }
  return false;
}

std::string trimRight(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) {
    --end;
  }
  return text.substr(0, end);
}

// True for a value line whose data is a hex list (the only data that may go
// on over several lines).
bool isHexValueLine(const std::string& line) {
  const std::size_t equals = line.rfind('=');
  if (equals == std::string::npos) {
    return false;
  }
  std::size_t at = equals + 1;
  skipBlanks(line, at);
  return startsWithNoCase(line, at, "hex:") || startsWithNoCase(line, at, "hex(");
}

// Splits the text into logical lines: CR LF or LF ends, a trailing '\'
// joins the next line (hex lists), a leading byte-order mark is dropped.
std::vector<std::string> logicalLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::string pending;
  bool continuing = false;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = trimRight(text.substr(at, end - at));
    if (continuing) {
      std::size_t start = 0;
      skipBlanks(line, start);
      line.erase(0, start);
      line.insert(0, pending);
    }
    continuing = !line.empty() && line.back() == '\\' && isHexValueLine(line);
    if (continuing) {
      line.pop_back();
      pending = line;
    } else {
      lines.push_back(line);
    }
    at = end + 1;
  }
  if (continuing) {
    lines.push_back(pending);
  }
  return lines;
}

// The key that a section line names, relative to HKEY_LOCAL_MACHINE; false
// for other hives and for deletions ("[-...]").
bool sectionKeyPath(const std::string& line, std::string& path) {
  const std::size_t close = line.rfind(']');
  if (close == std::string::npos || close < 1) {
    return false;
  }
  const std::string inside = line.substr(1, close - 1);
  if (!inside.empty() && inside[0] == '-') {
    return false;
  }
  const std::size_t slash = inside.find('\\');
  const std::string hive = inside.substr(0, slash);
  if (!sameRegName(hive, "HKEY_LOCAL_MACHINE") && !sameRegName(hive, "HKLM")) {
    return false;
  }
  path = slash == std::string::npos ? std::string() : normalRegPath(inside.substr(slash + 1));
  return true;
}

}  // namespace

std::string registryFilePath() {
  const char* setting = std::getenv("NOX_REGISTRY_FILE");
  return (setting != nullptr && *setting != '\0') ? setting : kDefaultRegistryFile;
}

bool readTextFile(const std::string& path, std::string& text) {
  text.clear();
  // Closed on every way out, also when the text cannot grow (std::bad_alloc).
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (file == nullptr) {
    return false;
  }
  return readToEnd(file.get(), text);
}

std::vector<RegFileKey> parseRegFile(const std::string& text) {
  std::vector<RegFileKey> keys;
  RegFileKey* current = nullptr;  // null: outside any HKLM key
  for (const std::string& raw : logicalLines(text)) {
    std::size_t at = 0;
    skipBlanks(raw, at);
    if (at >= raw.size() || raw[at] == ';' || raw[at] == '#') {
      continue;
    }
    const std::string line = raw.substr(at);
    if (line[0] == '[') {
      std::string path;
      current = nullptr;
      if (!sectionKeyPath(line, path)) {
        continue;
      }
      current = &findOrAddRegKey(keys, path);
      continue;
    }
    if (current == nullptr) {
      continue;
    }
    RegFileValue value{};
    std::size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (!readQuoted(line, pos, value.name)) {
      continue;
    }
    skipBlanks(line, pos);
    if (pos >= line.size() || line[pos] != '=') {
      continue;
    }
    bool remove = false;
    if (!readData(line, pos + 1, value, remove)) {
      continue;
    }
    if (remove) {
      removeRegValue(*current, value.name);
    } else {
      putRegValue(*current, std::move(value));
    }
  }
  return keys;
}

RegFileKey* findRegKey(std::vector<RegFileKey>& keys, const std::string& path) {
  const std::string wanted = normalRegPath(path);
  for (RegFileKey& key : keys) {
    if (sameRegName(key.path, wanted)) {
      return &key;
    }
  }
  return nullptr;
}

const RegFileKey* findRegKey(const std::vector<RegFileKey>& keys, const std::string& path) {
  const std::string wanted = normalRegPath(path);
  for (const RegFileKey& key : keys) {
    if (sameRegName(key.path, wanted)) {
      return &key;
    }
  }
  return nullptr;
}

RegFileKey& findOrAddRegKey(std::vector<RegFileKey>& keys, const std::string& path) {
  if (RegFileKey* key = findRegKey(keys, path)) {
    return *key;
  }
  keys.push_back(RegFileKey{normalRegPath(path), {}});
  return keys.back();
}

void putRegValue(RegFileKey& key, RegFileValue value) {
  for (RegFileValue& existing : key.values) {
    if (sameRegName(existing.name, value.name)) {
      existing = std::move(value);
      return;
    }
  }
  key.values.push_back(std::move(value));
}

bool removeRegValue(RegFileKey& key, const std::string& name) {
  for (auto it = key.values.begin(); it != key.values.end(); ++it) {
    if (sameRegName(it->name, name)) {
      key.values.erase(it);
      return true;
    }
  }
  return false;
}

const RegFileValue* findRegValue(const RegFileKey& key, const std::string& name) {
  for (const RegFileValue& value : key.values) {
    if (sameRegName(value.name, name)) {
      return &value;
    }
  }
  return nullptr;
}

bool sameRegName(const std::string& a, const std::string& b) { return sameIgnoringAsciiCase(a, b); }

std::string normalRegPath(const std::string& path) {
  std::size_t begin = 0;
  std::size_t end = path.size();
  while (begin < end && path[begin] == '\\') {
    ++begin;
  }
  while (end > begin && path[end - 1] == '\\') {
    --end;
  }
  return path.substr(begin, end - begin);
}

}  // namespace nox::platform::posix
