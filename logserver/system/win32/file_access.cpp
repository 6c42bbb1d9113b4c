// file_access.cpp (Windows) - GetFileAttributes, then AccessCheck of the
// file's (or its folder's) security descriptor against the process's token.
#include "logserver/system/file_access.h"

#include <windows.h>

#include <vector>

#include "logserver/system/win32/ansi_text.h"

namespace nox::pipeserver {

namespace {

// True when the process's token is granted `access` to `path`; also true
// when the system cannot tell (a file system without security).
bool granted(const std::wstring& path, DWORD access) {
  const SECURITY_INFORMATION parts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  // Asked with no buffer, the call only reports the size it needs. A size still at 0 means no
  // descriptor could be had, which counts as granted.
  GetFileSecurityW(path.c_str(), parts, nullptr, 0, &size);
  if (size == 0) {
    return true;
  }
  std::vector<BYTE> descriptor(size);
  if (!GetFileSecurityW(path.c_str(), parts, descriptor.data(), size, &size)) {
    return true;
  }
  HANDLE token = nullptr;
  // AccessCheck takes only an impersonation token, so the thread first impersonates its own
  // process, and OpenThreadToken then gets that copy of the process's token.
  if (!ImpersonateSelf(SecurityImpersonation)) {
    return true;
  }
  const bool opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) != 0;
  // Comes before the test of opened, so that the thread drops the impersonation on both paths; the
  // token handle stays usable for the check.
  RevertToSelf();
  if (!opened) {
    return true;
  }
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges{};
  DWORD privilegesSize = sizeof privileges;
  DWORD grantedAccess = 0;
  BOOL allowed = TRUE;
  const bool checked = AccessCheck(descriptor.data(), token, access, &mapping, &privileges,
                                   &privilegesSize, &grantedAccess, &allowed) != 0;
  CloseHandle(token);
  // Only a check that ran and said no is a denial; a check that itself failed counts as granted.
  return !checked || allowed;
}

}  // namespace

bool canWriteFile(const std::string& path, std::string& error) {
  const std::wstring wide = widenAnsi(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      error = path + " is a folder";
      return false;
    }
    // The read-only attribute is no part of the security descriptor, so it is tested on its own.
    // Appending is the right asked for, not overwriting.
    if ((attributes & FILE_ATTRIBUTE_READONLY) || !granted(wide, FILE_APPEND_DATA)) {
      error = "cannot write to " + path + ": access denied";
      return false;
    }
    return true;
  }
  // The file does not exist yet, so its folder decides: "logs\a.txt" gives "logs", a bare "a.txt"
  // gives ".", and "C:\a.txt" gives "C:", which the next step turns into "C:\".
  const std::size_t slash = path.find_last_of("\\/");
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  if (folder.size() == 2 && folder[1] == ':') {
    folder += '\\';  // "C:" alone is the drive's current folder
  }
  const DWORD folderAttributes = GetFileAttributesW(widenAnsi(folder).c_str());
  if (folderAttributes == INVALID_FILE_ATTRIBUTES ||
      !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = "the folder " + folder + " of " + path + " does not exist";
    return false;
  }
  if (!granted(widenAnsi(folder), FILE_ADD_FILE)) {
    error = "cannot create " + path + " in " + folder + ": access denied";
    return false;
  }
  return true;
}

}  // namespace nox::pipeserver
