// reg_file.h (POSIX) - the registry file: a REGEDIT4 text that stands in for
// HKEY_LOCAL_MACHINE on POSIX.
//
// What is read:
//   REGEDIT4                                  header (optional, any version)
//   ; comment                                 also '#'; blank lines
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Maker\App]   a key (HKLM also accepted);
//                                             keys of other hives are skipped
//   "name"="text"                             REG_SZ; escapes \\ \" \n \r \t \0
//   @="text"                                  the key's unnamed value
//   "name"=dword:0000002a                     REG_DWORD, 1 to 8 hex digits
//   "name"=hex:01,02                          REG_BINARY
//   "name"=hex(2):41,42,00                    any type by number (2: REG_EXPAND_SZ)
//   "name"=-                                  removes the value
// A hex list may go on over lines that end in '\'. CRLF and LF line ends
// both do. Later entries replace earlier ones. A line that cannot be read is
// skipped; the rest of the file still counts. Key and value names compare
// without regard to ASCII case, as the registry compares them.
#ifndef NOX_PLATFORM_POSIX_REG_FILE_H
#define NOX_PLATFORM_POSIX_REG_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace nox::platform::posix {

struct RegFileValue {
  std::string name;    // "" for the unnamed value
  std::uint32_t type;  // registry type number (1 = REG_SZ, 4 = REG_DWORD, ...)
  std::string data;    // bytes as stored; a REG_SZ from "text" ends with its zero
};

struct RegFileKey {
  std::string path;  // relative to HKEY_LOCAL_MACHINE, backslashes, no trailing one
  std::vector<RegFileValue> values;
};

// The path of the registry file: NOX_REGISTRY_FILE, or /etc/nox/registry.reg.
std::string registryFilePath();

// Reads the whole file; false when it cannot be opened or read.
bool readTextFile(const std::string& path, std::string& text);

std::vector<RegFileKey> parseRegFile(const std::string& text);

// The key `path` (trailing backslashes ignored) or null.
RegFileKey* findRegKey(std::vector<RegFileKey>& keys, const std::string& path);
const RegFileKey* findRegKey(const std::vector<RegFileKey>& keys, const std::string& path);
// The key `path` of `keys`, added (empty, at the end) when missing. Adding
// moves the other keys: earlier pointers into `keys` no longer hold.
RegFileKey& findOrAddRegKey(std::vector<RegFileKey>& keys, const std::string& path);
// Sets `value` in `key`, in place of a value of the same name.
void putRegValue(RegFileKey& key, RegFileValue value);
// Removes the value `name` from `key`; false when it has none.
bool removeRegValue(RegFileKey& key, const std::string& name);
// The value `name` of `key`, or null.
const RegFileValue* findRegValue(const RegFileKey& key, const std::string& name);

// True when the two names are equal without regard to ASCII case.
bool sameRegName(const std::string& a, const std::string& b);
// `path` without trailing backslashes.
std::string normalRegPath(const std::string& path);

}  // namespace nox::platform::posix

#endif  // NOX_PLATFORM_POSIX_REG_FILE_H
