// anchors_win32.cpp - the anchors over WinHTTP and the named pipe; see
// bench_anchors.h. The program links WinHTTP, so it is loaded before any
// fetch: the fetch row under Wine compares with WinHTTP already in the
// process.
#include <windows.h>
#include <winhttp.h>

#include <cstdlib>
#include <string>

#include "bench_anchors.h"
#include "log/logcl_Command.h"
#include "platform/pipe.h"

namespace nox::bench {

namespace {

// Closes a WinHTTP handle at the end of its scope.
class Internet {
 public:
  // Takes ownership. A null handle is accepted, so the result of a failed open can be wrapped
  // first and tested through get().
  explicit Internet(HINTERNET handle) : handle_(handle) {}
  ~Internet() {
    if (handle_) {
      WinHttpCloseHandle(handle_);
    }
  }
  // A copy would close the same handle twice.
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
};

// The GET's body into the open file `out`; true on a 200 written whole.
bool getIntoFile(int port, const char* path, HANDLE out) {
  // Each open is tried only if the one before it succeeded, so the single test of request below
  // covers all three. Destruction runs in reverse order: request, connection, session.
  Internet session(WinHttpOpen(L"anchor", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  Internet connection(session.get() ? WinHttpConnect(session.get(), L"127.0.0.1",
                                                     static_cast<INTERNET_PORT>(port), 0)
                                    : nullptr);
  // Widens char by char with no code page conversion, which suits ASCII paths.
  const std::wstring widePath(path, path + std::char_traits<char>::length(path));
  Internet request(connection.get()
                       ? WinHttpOpenRequest(connection.get(), L"GET", widePath.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                       : nullptr);
  if (!request.get() ||
      !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return false;
  }
  DWORD status = 0;
  DWORD statusSize = sizeof status;
  // The number flag makes WinHTTP store a DWORD in status instead of text.
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                           WINHTTP_NO_HEADER_INDEX) ||
      status != 200) {
    return false;
  }
  char buffer[65536];
  for (;;) {
    // A successful read of 0 bytes marks the end of the body. A 64 MiB body takes at least 1024
    // turns with this 65536-byte buffer.
    DWORD got = 0;
    if (!WinHttpReadData(request.get(), buffer, sizeof buffer, &got)) {
      return false;
    }
    if (got == 0) {
      return true;
    }
    DWORD written = 0;
    // A short write counts as a failure, so true means that the file holds the whole body.
    if (!WriteFile(out, buffer, got, &written, nullptr) || written != got) {
      return false;
    }
  }
}

long readWholeFile(const char* name) {
  HANDLE in = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    return -1;
  }
  const DWORD size = GetFileSize(in, nullptr);
  // As the size is only a DWORD, INVALID_FILE_SIZE is ruled out before one byte is added for the
  // terminator. That byte also lets an empty file allocate and return 0.
  char* buffer = size != INVALID_FILE_SIZE ? static_cast<char*>(std::malloc(size + 1)) : nullptr;
  DWORD got = 0;
  long result = -1;
  if (buffer && ReadFile(in, buffer, size, &got, nullptr) && got == size) {
    buffer[size] = 0;
    result = static_cast<long>(size);
  }
  std::free(buffer);
  CloseHandle(in);
  return result;
}

}  // namespace

long anchorFetch(int port, const char* path, const std::string& folder) {
  char name[MAX_PATH];
  // With 0 as the unique number, this call also creates the empty file. That is why the open below
  // uses OPEN_EXISTING, and why the file must be deleted on each path from here on.
  if (!GetTempFileNameA(folder.c_str(), "anc", 0, name)) {
    return -1;
  }
  // Share mode 0 shuts out other opens, so readWholeFile can succeed only after this handle is
  // closed.
  HANDLE out =
      CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  long size = -1;
  if (out != INVALID_HANDLE_VALUE) {
    const bool fetched = getIntoFile(port, path, out);
    const bool closed = CloseHandle(out) != 0;
    size = fetched && closed ? readWholeFile(name) : -1;
  }
  DeleteFileA(name);
  return size;
}

bool anchorLogRecord(const std::string& bytes) {
  std::wstring path(platform::kPipePathPrefix);
  path += kLogServerPipeName;
  // Another client may take the free pipe instance between the wait and the next open, so a
  // successful wait leads back to CreateFileW. An error other than a busy pipe, or a wait that
  // passes 20000 ms, ends the loop with false.
  for (;;) {
    HANDLE pipe = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      const BOOL sent =
          WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
      CloseHandle(pipe);
      return sent && written == bytes.size();
    }
    if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(path.c_str(), 20000)) {
      return false;
    }
  }
}

// Gives the failure value without making a request.
long anchorFetchIntoMemory(int, const char*) { return -1; }

// 0 stands for "not told", as the header defines it.
std::size_t residentBytes() { return 0; }

std::size_t peakResidentBytes() { return 0; }

void markTrace() {}

}  // namespace nox::bench
