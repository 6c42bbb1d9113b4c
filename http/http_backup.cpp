// http_backup.cpp - the debug copy of a response file.
#include <cstdint>
#include <cstdio>

#include "http/fetch_helpers.h"
#include "http/fetch_log.h"
#include "log/logcl_Command.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace nox {

void backupHttpFile(const char* tempPath, const char* host, int port) {
  // Whatever the value's type, 4 bytes holding 1 switch the copy on.
  std::uint32_t debug = 0;
  if (!platform::readRegistryDword(kSurgeNotifierKey, kDebugValue, debug) || debug != 1) {
    return;
  }

  char copyPath[platform::kMaxSuffixedPath];
  std::snprintf(copyPath, sizeof copyPath, "%s.log", tempPath);
  // A failed copy is not reported: the copy only helps support staff.
  platform::copyFileReplacing(tempPath, copyPath);
  debugLog(kFetchLogLevel, kFetchLogSource, kFetchLogBackup, "[HTTP]%s:%d>backup http file. (%s)",
           host, port, copyPath);
}

}  // namespace nox
