// relp_answer_fuzz.cpp - the log server's reader of a RELP collector's
// answers (logserver/relp_frame.cpp) on arbitrary bytes, fed in pieces
// whose size the first byte picks. Whatever the bytes, the reader holds no
// more than one bounded frame and a piece, every frame that it gives reads
// back the same once written again, and a fault is one printable line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "logserver/relp_frame.h"

namespace {

using nox::logserver::RelpAnswer;
using nox::logserver::RelpCommand;
using nox::logserver::RelpReader;

// The most that a frame's header takes: TXNR, COMMAND and DATALEN at their
// longest, with their spaces and the trailer.
constexpr std::size_t kLongestHeader = 9 + 1 + 32 + 1 + 9 + 1 + 1;

// A fault's text: not empty, and no C0 control or DEL in it (the bytes of
// the peer that it shows are made printable; log_record_fuzz checks how).
bool isOneLine(const std::string& text) {
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      return false;
    }
  }
  return !text.empty();
}

void checkFrame(const RelpAnswer& answer) {
  if (answer.data.size() > nox::logserver::kMaxRelpAnswerBytes ||
      answer.txnr > nox::logserver::kMaxRelpTxnr) {
    std::abort();
  }
  const char* name = answer.command == RelpCommand::rsp ? "rsp" : "serverclose";
  const std::string again = nox::logserver::relpFrame(answer.txnr, name, answer.data);
  RelpReader reader;
  reader.feed(again.data(), again.size());
  RelpAnswer read;
  std::string error;
  if (reader.next(read, error) != RelpReader::Result::frame || read.txnr != answer.txnr ||
      read.command != answer.command || read.data != answer.data || reader.pending() != 0) {
    std::abort();
  }
  nox::logserver::RelpResponse response;
  if (nox::logserver::parseRelpResponse(answer.data, response, error)) {
    if (response.code < 100 || response.code > 999 ||
        response.text.find('\n') != std::string::npos) {
      std::abort();
    }
    std::string value;
    nox::logserver::relpOffer(response.offers, "commands", value);
  } else if (!isOneLine(error)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t piece = data[0] % 64 + 1;
  RelpReader reader;
  for (std::size_t at = 1; at < size; at += piece) {
    const std::size_t length = size - at < piece ? size - at : piece;
    reader.feed(reinterpret_cast<const char*>(data + at), length);
    for (;;) {
      RelpAnswer answer;
      std::string error;
      const RelpReader::Result result = reader.next(answer, error);
      if (result == RelpReader::Result::more) {
        break;
      }
      if (result == RelpReader::Result::bad) {
        if (!isOneLine(error) || reader.pending() != 0) {
          std::abort();
        }
        return 0;
      }
      checkFrame(answer);
    }
    if (reader.pending() > nox::logserver::kMaxRelpAnswerBytes + kLongestHeader + piece) {
      std::abort();
    }
  }
  return 0;
}
