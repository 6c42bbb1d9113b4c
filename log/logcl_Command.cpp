// logcl_Command.cpp - debugLog and the message layout: "[][<file name>]"
// followed by the formatted line, in one 4096-character stack buffer.
#include "log/logcl_Command.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "log/log_gate.h"
#include "platform/files.h"
#include "platform/process.h"

namespace nox {

namespace {

// The executable's file name, looked up once per process. Filling it is
// guarded by a three-state flag rather than a lock: the first thread to
// claim it fills it and publishes it; a thread that finds it being filled
// looks the name up for its own message instead of waiting.
enum : int { kNameEmpty = 0, kNameFilling = 1, kNameReady = 2 };
char processFileName[kProcessFileNameSize];
std::atomic<int> processFileNameReady{kNameEmpty};

// Copies the cached name into `out` (kProcessFileNameSize characters).
void currentProcessFileName(char* out) {
  int state = processFileNameReady.load(std::memory_order_acquire);
  if (state == kNameEmpty && processFileNameReady.compare_exchange_strong(
                                 state, kNameFilling, std::memory_order_acquire)) {
    std::memset(processFileName, 0, sizeof processFileName);
    getProcessFileName(processFileName);
    processFileNameReady.store(kNameReady, std::memory_order_release);
    state = kNameReady;
  }
  if (state == kNameReady) {
    std::memcpy(out, processFileName, kProcessFileNameSize);
  } else {
    std::memset(out, 0, kProcessFileNameSize);
    getProcessFileName(out);
  }
}

// Builds the message into `message` (kLogMessageSize characters): the prefix
// and as much of the formatted text as fits in 4095 characters in all.
void layoutMessage(char* message, const char* format, va_list arguments) {
  std::memset(message, 0, kLogMessageSize);
  char fileName[kProcessFileNameSize];
  currentProcessFileName(fileName);
  const std::size_t nameLength = std::strlen(fileName);
  std::size_t at = 0;
  message[at++] = '[';
  message[at++] = ']';
  message[at++] = '[';
  std::memcpy(message + at, fileName, nameLength);
  at += nameLength;
  message[at++] = ']';
  // At most 4091 - nameLength characters plus the terminator: the text
  // never reaches past the 4095th character. `arguments` were started in
  // debugLog; the analyzer does not follow them through formatAndSend,
  // which it may not inline.
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
  std::vsnprintf(message + at, kLogMessageSize - at, format ? format : "", arguments);
  message[kLogMessageSize - 1] = 0;
}

// The rest of a call that the gate let through: the message, the record and
// its delivery. Never inlined into debugLog, so that the 4 KB message buffer
// is set up only here and a refused call costs debugLog's own small frame.
[[gnu::noinline]] void formatAndSend(int level, const char* source, int line, const char* format,
                                     va_list arguments) {
  char message[kLogMessageSize];
  layoutMessage(message, format, arguments);

  // Another thread may have closed the gate while this one formatted.
  if (!allowLogSend()) {
    return;
  }

  // The record carries the low 32 bits of the calendar time, as a signed
  // number (negative from 2038-01-19 03:14:08 UTC on).
  const int time = static_cast<int>(static_cast<std::uint32_t>(platform::calendarTime()));
  const unsigned processId = platform::processId();
  const unsigned threadId = platform::threadId();
  noteLogDelivery(sendLogWrite(time, processId, threadId, level, source, line, message));
}

}  // namespace

const WideChar kLogServerPipeName[] = NOX_WIDE("Log_ServerNamePipe");

void getProcessFileName(char* out) {
  char path[platform::kMaxPath];
  std::memset(path, 0, sizeof path);
  platform::executablePath(path, sizeof path);
  path[sizeof path - 1] = 0;
  const char* lastBackslash = std::strrchr(path, '\\');
  const char* name = lastBackslash ? lastBackslash + 1 : path;
  const std::size_t length = std::strlen(name);
  std::memcpy(out, name, length + 1);
}

void debugLog(int level, const char* source, int line, const char* format, ...) {
  // The gate first, and nothing else on the way there: a refused call sets
  // up no message buffer, touches no argument and makes no call.
  if (!logGate::ask()) {
    return;
  }
  va_list arguments;
  va_start(arguments, format);
  formatAndSend(level, source, line, format, arguments);
  va_end(arguments);
}

}  // namespace nox
