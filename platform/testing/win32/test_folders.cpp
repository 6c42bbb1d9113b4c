// test_folders.cpp (Windows) - test folders and environment settings.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testing/test_platform.h"

namespace nox::testing {

namespace {

// Keeps at least three characters, so a drive root such as "C:\" keeps its separator, while
// "C:\a\\" becomes "C:\a".
std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) {
    path.pop_back();
  }
  return path;
}

// Works depth first, because RemoveDirectoryA takes only an empty folder. A path that doesn't
// exist counts as removed; an entry that can't be deleted makes the result false, but the rest is
// still tried.
bool removeTree(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  // DeleteFileA and RemoveDirectoryA refuse an entry marked read-only, as makeFolderReadOnly may
  // have left it.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL | (attributes & FILE_ATTRIBUTE_DIRECTORY));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return DeleteFileA(path.c_str()) != 0;
  }
  bool ok = true;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      if (name == "." || name == "..") {
        continue;
      }
      // The call stands left of &&, so siblings are still removed after an earlier failure.
      ok = removeTree(path + "\\" + name) && ok;
    } while (FindNextFileA(search, &entry));
    // An open search handle keeps the folder in use, so it is closed before RemoveDirectoryA.
    FindClose(search);
  }
  return RemoveDirectoryA(path.c_str()) != 0 && ok;
}

}  // namespace

// The process id separates test programs running at once, and the atomic counter separates calls
// and threads within one.
std::string makeTestFolder(const std::string& name) {
  char root[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof root, root);
  // When the buffer is too small, GetTempPathA returns the size it needs, hence the upper check.
  if (length == 0 || length > MAX_PATH) {
    return std::string();
  }
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string path = withoutTrailingSeparators(root) + "\\nox-" + name + "-" +
                       std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    // Creating the folder is also the test for a free name, so two callers can't both get it.
    if (CreateDirectoryA(path.c_str(), nullptr)) {
      return path;
    }
    // Only a taken name is worth another number; other errors would just repeat.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return std::string();
    }
  }
  return std::string();
}

bool removeFolderTree(const std::string& path) {
  if (path.empty()) {
    return false;
  }
  // A child's console host (conhost) keeps the handles it inherited for a
  // moment after the child has ended, so a file the child wrote may still
  // be open: try again for a while.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (removeTree(withoutTrailingSeparators(path))) {
      return true;
    }
    // With 100 attempts of 20 ms, a folder that stays in use costs about two seconds before the
    // result is false.
    Sleep(20);
  }
  return false;
}

std::vector<std::string> listFolder(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((withoutTrailingSeparators(path) + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    const std::string name = entry.cFileName;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  // The order of FindNextFileA depends on the file system, so sorting gives tests a fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

bool makeFolderReadOnly(const std::string& path, bool readOnly) {
  const std::string folder = withoutTrailingSeparators(path);
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  // Making the folder writable reports only whether the attribute changed; no probe file is tried.
  if (!readOnly) {
    return SetFileAttributesA(folder.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
  }
  if (!SetFileAttributesA(folder.c_str(), attributes | FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  // Windows itself ignores the attribute on folders; only report success
  // when creating a file there is really refused.
  const std::string probe = folder + "\\nox-write-probe";
  HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return true;
  }
  CloseHandle(file);
  DeleteFileA(probe.c_str());
  // Puts back the attributes found at the start, so this failure leaves the folder as it was.
  SetFileAttributesA(folder.c_str(), attributes);
  return false;
}

std::string programFolder() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A path that doesn't fit is cut and reported with the full buffer size, so a length of MAX_PATH
  // counts as failure.
  if (length == 0 || length >= MAX_PATH) {
    return std::string();
  }
  std::string folder(path, length);
  const std::size_t slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

std::string getEnvironment(const std::string& name) {
  const DWORD needed = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
  if (needed == 0) {
    return std::string();
  }
  std::vector<char> value(needed);
  const DWORD length = GetEnvironmentVariableA(name.c_str(), value.data(), needed);
  // The first call counts the terminator, the second doesn't: "abc" gives 4, then 3. A value that
  // grew in between gives a length not below `needed`, and so an empty result.
  return std::string(value.data(), length < needed ? length : 0);
}

void setEnvironment(const std::string& name, const std::string& value) {
  // Both the process's environment block (children inherit it) and the C
  // runtime's copy (getenv reads it).
  SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
  // An empty value makes _putenv_s remove the variable, matching the null passed above.
  _putenv_s(name.c_str(), value.c_str());
}

}  // namespace nox::testing
