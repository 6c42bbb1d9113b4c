// relp_frame.cpp - RELP frames written and read.
#include "relp_frame.h"

#include <algorithm>

#include "log_record.h"

namespace nox::logserver {

namespace {

constexpr std::size_t kMaxDigits = 9;
constexpr std::size_t kMaxCommand = 32;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The commands that a server sends a client, by name; index means nothing.
struct CommandName {
  const char* name;
  RelpCommand command;
};
static const CommandName kServerCommands[] = {
    {"rsp", RelpCommand::rsp},
    {"serverclose", RelpCommand::serverClose},
};

// What a scan of one field found.
enum class Scan { done, more, bad };

// Reads 1 to kMaxDigits digits at `at`, leaving `at` on the byte after
// them. More while the bytes end inside the number; bad as soon as they
// cannot be one.
Scan scanNumber(const std::string& bytes, std::size_t& at, std::uint32_t& value) {
  value = 0;
  std::size_t digits = 0;
  for (; at < bytes.size() && isDigit(bytes[at]); ++at) {
    // Nine digits reach 999999999, which fits 32 bits. The tenth digit is refused at once, without
    // waiting for the number's end.
    if (++digits > kMaxDigits) {
      return Scan::bad;
    }
    value = value * 10 + static_cast<std::uint32_t>(bytes[at] - '0');
  }
  // A number that touches the end of the bytes may go on in the next piece: "12" can still become
  // "123". No bytes at all is also more, so done promises that bytes[at] exists.
  if (at == bytes.size()) {
    return Scan::more;
  }
  return digits == 0 ? Scan::bad : Scan::done;
}

}  // namespace

std::string relpFrame(std::uint32_t txnr, const char* command, const std::string& data) {
  // An empty command body leaves out the second space too: number 7, "close" and no data give "7
  // close 0" and the line feed.
  std::string frame = std::to_string(txnr) + " " + command + " " + std::to_string(data.size());
  if (!data.empty()) {
    frame += ' ';
    frame += data;
  }
  frame += '\n';
  return frame;
}

std::uint32_t nextRelpTxnr(std::uint32_t txnr) { return txnr >= kMaxRelpTxnr ? 1 : txnr + 1; }

void RelpReader::feed(const char* data, std::size_t size) {
  // After a bad frame nothing more is stored, so the buffer cannot grow again.
  if (bad_) {
    return;
  }
  // Taking a frame only moves at_. The bytes taken are dropped here, once no part of a later frame
  // follows them.
  if (at_ > 0 && at_ == buffer_.size()) {
    buffer_.clear();
    at_ = 0;
  }
  buffer_.append(data, size);
}

RelpReader::Result RelpReader::next(RelpAnswer& answer, std::string& error) {
  if (bad_) {
    error = badReason_;
    return Result::bad;
  }
  // The report quotes up to 40 bytes from the start of the frame, not from where the scan stopped,
  // so it must be built before the buffer is cleared. The reason is kept for later calls.
  const auto fail = [&](const std::string& why) {
    bad_ = true;
    const std::size_t shown = std::min<std::size_t>(buffer_.size() - at_, 40);
    badReason_ = "not a RELP frame (" + why + "): \"" + printable(buffer_.substr(at_, shown)) +
                 (buffer_.size() - at_ > shown ? "...\"" : "\"");
    buffer_.clear();
    at_ = 0;
    error = badReason_;
    return Result::bad;
  };
  // The scan moves a local position, and at_ follows only when the frame is whole. After more, the
  // next call therefore reads the same frame again from its first byte.
  std::size_t at = at_;
  std::uint32_t txnr = 0;
  switch (scanNumber(buffer_, at, txnr)) {
    case Scan::more:
      return Result::more;
    case Scan::bad:
      return fail("TXNR is not 1 to 9 digits");
    case Scan::done:
      break;
  }
  if (buffer_[at] != ' ') {
    return fail("no space after TXNR");
  }
  const std::size_t commandAt = ++at;
  while (at < buffer_.size() && isLetter(buffer_[at])) {
    // With 32 letters passed, this is the 33rd: it fails now rather than waiting for a space.
    if (at - commandAt >= kMaxCommand) {
      return fail("COMMAND is longer than 32 letters");
    }
    ++at;
  }
  if (at == buffer_.size()) {
    return Result::more;
  }
  if (at == commandAt || buffer_[at] != ' ') {
    return fail("COMMAND is not 1 to 32 letters and a space");
  }
  const std::string name = buffer_.substr(commandAt, at - commandAt);
  const CommandName* known = nullptr;
  for (const CommandName& entry : kServerCommands) {
    known = name == entry.name ? &entry : known;
  }
  if (!known) {
    return fail("a server sends no command '" + name + "'");
  }
  ++at;
  std::uint32_t length = 0;
  switch (scanNumber(buffer_, at, length)) {
    case Scan::more:
      return Result::more;
    case Scan::bad:
      return fail("DATALEN is not 1 to 9 digits");
    case Scan::done:
      break;
  }
  // Checked before any DATA is awaited, so an excessive length fails on its number alone.
  if (length > kMaxRelpAnswerBytes) {
    return fail("DATALEN " + std::to_string(length) + " is beyond " +
                std::to_string(kMaxRelpAnswerBytes));
  }
  if (length == 0) {
    if (buffer_[at] != '\n') {
      return fail("no LF after DATALEN 0");
    }
  } else {
    if (buffer_[at] != ' ') {
      return fail("no space after DATALEN");
    }
    // The bytes of DATA, then the trailer.
    if (buffer_.size() - at < 1 + std::size_t{length} + 1) {
      return Result::more;
    }
    // From the space, over DATA, to the line feed. In "1 rsp 6 200 OK" the space is at 7, so `at`
    // becomes 14, DATA is the 6 bytes from 8, and the next frame starts at 15.
    at += 1 + length;
    if (buffer_[at] != '\n') {
      return fail("DATA is not followed by LF");
    }
  }
  answer.txnr = txnr;
  answer.command = known->command;
  answer.data = length == 0 ? std::string() : buffer_.substr(at - length, length);
  at_ = at + 1;
  return Result::frame;
}

bool parseRelpResponse(const std::string& data, RelpResponse& response, std::string& error) {
  // The size is tested first, so the three digits can be read. A leading 0 is refused, which keeps
  // the code within 100 to 999, and "2000" fails on its fourth byte.
  if (data.size() < 3 || !isDigit(data[0]) || !isDigit(data[1]) || !isDigit(data[2]) ||
      data[0] == '0' || (data.size() > 3 && data[3] != ' ' && data[3] != '\n')) {
    error = "an rsp without a three-digit code: \"" + printable(data.substr(0, 40)) + "\"";
    return false;
  }
  response.code = (data[0] - '0') * 100 + (data[1] - '0') * 10 + (data[2] - '0');
  const std::size_t lineEnd = data.find('\n');
  // Without a space the text starts at 3, which is the end of the data or its line feed, so the
  // text comes out empty.
  const std::size_t textAt = data.size() > 3 && data[3] == ' ' ? 4 : 3;
  response.text =
      data.substr(textAt, lineEnd == std::string::npos ? std::string::npos : lineEnd - textAt);
  response.offers = lineEnd == std::string::npos ? std::string() : data.substr(lineEnd + 1);
  return true;
}

bool relpOffer(const std::string& offers, const std::string& name, std::string& value) {
  std::size_t at = 0;
  // The position may equal the size: substr then gives an empty last line instead of throwing.
  while (at <= offers.size()) {
    std::size_t end = offers.find('\n', at);
    end = end == std::string::npos ? offers.size() : end;
    const std::string line = offers.substr(at, end - at);
    const std::size_t equals = line.find('=');
    // Without "=" `equals` is npos and the whole line is the name. The first matching line wins,
    // and its value may itself contain "=".
    if (line.substr(0, equals) == name) {
      value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
      return true;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace nox::logserver
