// reg_file_writer.cpp (POSIX) - the REGEDIT4 text of the registry file's
// keys, for the test support's registry writes.
#include "platform/testing/posix/reg_file_writer.h"

#include <cstdio>

#include "platform/registry_value.h"

namespace nox::platform::posix {

namespace {

using detail::kRegBinary;
using detail::kRegDword;
using detail::kRegSz;

// Escapes text for a quoted value or name.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // Only a value name can bring a zero here, since formatData passes on no text that holds
      // one.
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
        break;
    }
  }
  return out + "\"";
}

std::string formatData(const RegFileValue& value) {
  // A REG_SZ that ends in its one zero can be written as text.
  if (value.type == kRegSz && !value.data.empty() && value.data.back() == '\0' &&
      value.data.find('\0') == value.data.size() - 1) {
    // The closing zero is left out of the quoted text; a string of just that zero becomes "".
    return quoted(value.data.substr(0, value.data.size() - 1));
  }
  char scratch[32];
  if (value.type == kRegDword && value.data.size() == 4) {
    std::uint32_t number = 0;
    // The bytes are stored lowest first, so the loop starts at the last: 01 02 00 00 gives 0x201,
    // written as dword:00000201.
    for (int i = 3; i >= 0; --i) {
      number = number * 256 + static_cast<unsigned char>(value.data[i]);
    }
    std::snprintf(scratch, sizeof scratch, "dword:%08x", number);
    return scratch;
  }
  std::string out;
  // Whatever the two short forms cannot hold exactly lands here with its type kept, such as a
  // REG_SZ without its closing zero or a REG_DWORD not four bytes long. Type 7 with bytes 61 00
  // gives hex(7):61,00, and empty data gives the prefix alone.
  if (value.type == kRegBinary) {
    out = "hex:";
  } else {
    std::snprintf(scratch, sizeof scratch, "hex(%x):", value.type);
    out = scratch;
  }
  for (std::size_t i = 0; i < value.data.size(); ++i) {
    // Without the cast, a byte from 80 up would widen as a negative number where char is signed,
    // and print as ffffff80.
    std::snprintf(scratch, sizeof scratch, i == 0 ? "%02x" : ",%02x",
                  static_cast<unsigned char>(value.data[i]));
    out += scratch;
  }
  return out;
}

}  // namespace

std::string formatRegFile(const std::vector<RegFileKey>& keys) {
  std::string out = "REGEDIT4\n";
  for (const RegFileKey& key : keys) {
    out += "\n[HKEY_LOCAL_MACHINE";
    if (!key.path.empty()) {
      out += "\\" + key.path;
    }
    out += "]\n";
    for (const RegFileValue& value : key.values) {
      // The bare @ stands for the unnamed value; a value really named @ is written in quotes, so
      // the two stay apart.
      out += value.name.empty() ? std::string("@") : quoted(value.name);
      out += "=" + formatData(value) + "\n";
    }
  }
  return out;
}

}  // namespace nox::platform::posix
