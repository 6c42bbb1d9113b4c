// fetch_helpers.h - the pieces of the HTTP fetch below nox::httpAccess: the
// install-folder lookup, path handling, the result mapping and the debug copy
// of a response. Internal to nox; the tests call them directly.
#ifndef NOX_HTTP_FETCH_HELPERS_H
#define NOX_HTTP_FETCH_HELPERS_H

namespace nox {

// Registry keys and values under HKEY_LOCAL_MACHINE that the fetch reads (and
// never writes).
constexpr const char* kInformationKey = "SOFTWARE\\Quorvantis\\Velkarnest\\service\\Information";
constexpr const char* kLocalPathValue = "Local_Path";  // the install folder
constexpr const char* kSurgeNotifierKey =
    "SOFTWARE\\Quorvantis\\Velkarnest\\service\\Surge_Notifier";
constexpr const char* kDebugValue = "debug";  // 1: keep a ".log" copy of each response

// Reads the install folder into `buffer` of `size` bytes, ending in exactly
// one backslash (an empty value gives "\"). Returns 1, or 0 when the key or
// the value is missing, the value is not a string, or it does not fit in
// `buffer` with its terminator; `buffer` then holds no usable folder. A value
// that fills size - 1 characters after trimming keeps no trailing backslash
// (the caller's next append then finds no room).
int getInstallFolder(char* buffer, int size);

// Cuts the run of `c` at the end of `text`; a text that does not end in `c`
// stays as it is.
void trimTrailingChar(char* text, char c);

// Joins `folder` and `name` with exactly one backslash into `out`, which holds
// 260 characters (platform::kMaxPath). Returns 1, or 0 when either text is
// empty, either is made only of backslashes, or the result (or the name) would
// not fit in 260 characters. On 0 `out` is unchanged (empty texts) or holds
// the folder without its trailing backslashes.
int joinPath(char* out, const char* folder, const char* name);

// The result of nox::httpAccess for a value other than 200 that "Get" of
// webfetch.dll returned.
int mapFetchResult(int code);

// While the registry value "debug" is 1, copies the response file `tempPath`
// to `tempPath` + ".log" (replacing an older copy) and logs that it did;
// `host` and `port` only go into the log line.
void backupHttpFile(const char* tempPath, const char* host, int port);

}  // namespace nox

#endif  // NOX_HTTP_FETCH_HELPERS_H
