// log_write.cpp - the "LOG_WRITE" record and its delivery to the log server.
#include <iostream>
#include <memory>
#include <string>

#include "log/logcl_Command.h"
#include "platform/code_page.h"

namespace nox {

namespace {

// The UTF-16 form of narrow `text` in the ANSI code page. A null text, or one
// the code page cannot convert, gives an empty text rather than stray memory.
std::unique_ptr<WideChar[]> toWide(const char* text) {
  const int needed =
      text ? platform::multiByteToWide(platform::kAnsiCodePage, text, -1, nullptr, 0) : 0;
  const int units = needed > 0 ? needed : 0;
  std::unique_ptr<WideChar[]> wide(new WideChar[static_cast<std::size_t>(units) + 1]());
  if (units > 0) {
    platform::multiByteToWide(platform::kAnsiCodePage, text, -1, wide.get(), units);
  }
  wide[static_cast<std::size_t>(units)] = 0;
  return wide;
}

}  // namespace

bool sendLogWrite(int time, unsigned processId, unsigned threadId, int level, const char* source,
                  int line, const char* message) {
  std::unique_ptr<WideChar[]> wideMessage = toWide(message);
  std::unique_ptr<WideChar[]> wideSource = toWide(source);
  return sendLogWrite(time, processId, threadId, level, wideSource.get(), line, wideMessage.get());
}

bool sendLogWrite(int time, unsigned processId, unsigned threadId, int level,
                  const WideChar* source, int line, const WideChar* message) {
  CCmdProtocol record(&std::wcout);
  record.addField(NOX_WIDE("LOG_WRITE"))
      .addInt(time)
      .addUInt(processId)
      .addUInt(threadId)
      .addInt(level)
      .addField(source)
      .addInt(line)
      .addField(message);
  return sendLogCommand(record.text());
}

bool sendLogCommand(const WideChar* command) {
  // One connection for the one record, closed by the client on every way out.
  CPipeClient client;
  if (!client.open(kLogServerPipeName)) {
    return false;
  }
  const std::size_t characters = command ? std::char_traits<WideChar>::length(command) : 0;
  // The UTF-16 units and the terminator; a command too long to count in
  // 32 bits is not sent.
  if (characters >= 0x7FFFFFFFu) {
    return false;
  }
  static const WideChar empty[1] = {0};
  unsigned bytes = static_cast<unsigned>(2 * (characters + 1));
  return client.write(command ? command : empty, bytes);
}

}  // namespace nox
