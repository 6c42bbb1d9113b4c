// file_primitives.cpp (Windows) - CreateFile with appending access only, so
// that every write goes to the end, and FILE_FLAG_OPEN_REPARSE_POINT, so
// that a reparse point (a symbolic link or junction) is opened itself and
// seen, not followed.
#include "logserver/system/file_primitives.h"

#include <windows.h>

#include <algorithm>

namespace nox::logserver {

namespace {

std::string errorText(DWORD code) { return "error " + std::to_string(code); }

HANDLE handle(FilePrimitives::File file) { return reinterpret_cast<HANDLE>(file); }

class WindowsFiles final : public FilePrimitives {
 public:
  File openForAppend(const std::string& path, std::uint64_t& size, std::string& error) override {
    // OPEN_ALWAYS opens the file or creates it empty. Sharing delete access lets the file be
    // renamed while this handle is open, and FILE_READ_ATTRIBUTES is there for the queries below,
    // which appending access alone does not cover.
    const HANDLE file =
        CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = errorText(GetLastError());
      return kNoFile;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER end{};
    if (!GetFileInformationByHandle(file, &info) || !GetFileSizeEx(file, &end)) {
      error = errorText(GetLastError());
      CloseHandle(file);
      return kNoFile;
    }
    // The attributes come from the open handle, not from the path, so what is tested here is the
    // very object that later writes reach, even if the path is changed in between.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      error = "it is a reparse point (a link), which is refused";
      CloseHandle(file);
      return kNoFile;
    }
    size = end.QuadPart > 0 ? static_cast<std::uint64_t>(end.QuadPart) : 0;
    return reinterpret_cast<File>(file);
  }

  long long append(File file, const char* data, std::size_t size, std::string& error) override {
    // One call writes at most 0x40000000 bytes (1 GiB), so the cast to DWORD cannot cut the size.
    // The result may thus be less than size, and the caller has to pass the rest again: 3 GiB need
    // at least three calls.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 0x40000000u));
    DWORD written = 0;
    if (!WriteFile(handle(file), data, piece, &written, nullptr)) {
      error = errorText(GetLastError());
      return -1;
    }
    return written;
  }

  void close(File file) override { CloseHandle(handle(file)); }

  bool moveReplacing(const std::string& from, const std::string& to, std::string& error) override {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return true;
    }
    const DWORD code = GetLastError();
    // No source file means there is nothing to move, which counts as done; the target is left as
    // it was. Other errors, a missing folder among them, are reported.
    if (code == ERROR_FILE_NOT_FOUND) {
      return true;
    }
    error = "cannot rename " + from + " to " + to + ": " + errorText(code);
    return false;
  }
};

}  // namespace

FilePrimitives& systemFiles() {
  // Made on the first call and shared by all callers; the class has no fields, so the open handles
  // are the callers' to keep and close.
  static WindowsFiles files;
  return files;
}

}  // namespace nox::logserver
