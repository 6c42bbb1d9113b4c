// fetch_log.h - what the fetch's log lines carry: every line goes to the log
// server at level 6 under the unit's source text, with a fixed line number by
// which the product's support tools know the event.
#ifndef NOX_HTTP_FETCH_LOG_H
#define NOX_HTTP_FETCH_LOG_H

namespace nox {

constexpr int kFetchLogLevel = 6;
constexpr const char* kFetchLogSource = ".\\cgi_HTTPAccess";

// "[HTTP]%s:%d>backup http file. (%s)": host, port, the copy's path.
constexpr int kFetchLogBackup = 83;
// "%d - %s": the system's error code, the library path.
constexpr int kFetchLogLoadFailed = 783;
// "%d - 0x%08X - %s": the error code, the module handle, the library path.
constexpr int kFetchLogNoExport = 794;
// "[webfetch:%s:%d] return=%d": host, port, what "Get" returned.
constexpr int kFetchLogReturned = 847;

}  // namespace nox

#endif  // NOX_HTTP_FETCH_LOG_H
