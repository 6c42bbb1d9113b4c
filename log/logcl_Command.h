// logcl_Command.h - the debug log client: the library's one log call and the
// pieces behind it, which send each log line as a "LOG_WRITE" record to the
// product's log server over the local named pipe "Log_ServerNamePipe".
//
// debugLog is all that library code calls. The rest is declared here for the
// log client's own units and its tests.
#ifndef NOX_LOG_LOGCL_COMMAND_H
#define NOX_LOG_LOGCL_COMMAND_H

#include "log/CCmdProtocol.h"
#include "log/CPipeClient.h"
#include "log/log_gate.h"
#include "platform/nox_api.h"

namespace nox {

// The pipe name of the log server.
extern const WideChar kLogServerPipeName[];

// Sizes of the message layout: the stack buffer of one message (its last
// character always the terminator) and of the process file name.
constexpr unsigned kLogMessageSize = 4096;
constexpr unsigned kProcessFileNameSize = 260;

// Formats one log line (printf rules for `format` and its arguments), puts
// "[][<executable file name>]" in front of it, cuts the whole to 4095
// characters and sends it as a "LOG_WRITE" record with the time, process and
// thread, `level` and `line` unchanged and `source` (the caller's source path)
// as is. Reports nothing: a failed delivery only closes the gate (see
// allowLogSend in log_gate.h), which then drops the following calls. Only an
// allocation failure leaves it, as std::bad_alloc.
void debugLog(int level, const char* source, int line, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

// Writes the executable's file name (the last component of its path, the
// whole path when it has no backslash), terminated, into `out`, which holds
// kProcessFileNameSize characters.
void getProcessFileName(char* out);

// Converts `source` and `message` from the ANSI code page to UTF-16 (a null
// or unconvertible text gives an empty field) and sends them with the wide
// form. True when the record was delivered whole.
bool sendLogWrite(int time, unsigned processId, unsigned threadId, int level, const char* source,
                  int line, const char* message);

// Builds the record "LOG_WRITE\t<time>\t<process>\t<thread>\t<level>\t<source>
// \t<line>\t<message>" and delivers it with sendLogCommand.
bool sendLogWrite(int time, unsigned processId, unsigned threadId, int level,
                  const WideChar* source, int line, const WideChar* message);

// Delivers one terminated command text, terminator included, over a new
// connection to the log server's pipe, in pieces of at most 1024 bytes. True
// only when the pipe was opened, set to message read mode, and every byte was
// written.
bool sendLogCommand(const WideChar* command);

}  // namespace nox

#endif  // NOX_LOG_LOGCL_COMMAND_H
