// log_record_fuzz.cpp - the log server's record parser and line formatter on
// arbitrary bytes. The first byte picks what the system tells of the sender;
// the rest is the record as a client sent it. Whatever the bytes, the line
// (and a parse error, which the server prints too) must be well-formed UTF-8
// without a control character or a Unicode line break, so that one record is
// always one line. The bytes read as UTF-8, escaped, must be such a line
// too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "logserver/log_record.h"

namespace {

// True when `text` is well-formed UTF-8 holding no C0 control, DEL, C1
// control, U+2028 or U+2029. A decoder of its own, apart from the server's.
bool isOneCleanLine(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    unsigned length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
      length = 1;
      point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      point = lead & 0x07;
    } else {
      return false;
    }
    if (at + length > text.size()) {
      return false;
    }
    for (unsigned i = 1; i < length; ++i) {
      const unsigned char next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      point = (point << 6) | (next & 0x3F);
    }
    static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // index: length
    if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    if (point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x2028 || point == 0x2029) {
      return false;
    }
    at += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  nox::pipeserver::PeerIdentity sender;
  sender.hasProcessId = (data[0] & 1) != 0;
  sender.processId = data[0] & 2 ? 4000000000u : 2u;
  sender.hasUserId = (data[0] & 4) != 0;
  sender.userId = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // The same bytes read as UTF-8 text (as a collector's URL is shown).
  if (!isOneCleanLine(nox::logserver::printable(bytes))) {
    std::abort();
  }
  nox::logserver::RecordView record;
  std::string error;
  if (!nox::logserver::parseRecordView(bytes, record, error)) {
    if (error.empty() || !isOneCleanLine(error)) {
      std::abort();
    }
    return 0;
  }
  const std::string line = nox::logserver::formatLogLine(record, sender);
  if (!isOneCleanLine(line) || line.find(" message=") == std::string::npos) {
    std::abort();
  }
  return 0;
}
