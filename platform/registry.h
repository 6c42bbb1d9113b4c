// registry.h - reading configuration values under HKEY_LOCAL_MACHINE.
//
// Windows: the real registry (RegOpenKeyExA, RegQueryValueExA, RegCloseKey),
// read-only, query access only. POSIX: a REGEDIT4 text file whose path is the
// environment setting NOX_REGISTRY_FILE (default /etc/nox/registry.reg), read
// anew on every call; it holds [HKEY_LOCAL_MACHINE\...] sections with
// "name"="string", "name"=dword:XXXXXXXX and "name"=hex(N):.. values (the
// full syntax is in platform/posix/reg_file.h). A missing or unreadable file
// holds no keys.
//
// Key paths are relative to HKEY_LOCAL_MACHINE, with backslashes, e.g.
// "SOFTWARE\\Quorvantis\\Velkarnest\\service\\Information".
#ifndef NOX_PLATFORM_REGISTRY_H
#define NOX_PLATFORM_REGISTRY_H

#include <cstdint>

namespace nox::platform {

// Reads a string value into `buffer` of `size` bytes. True only when the key
// opens, the value exists, it is a string (REG_SZ or REG_EXPAND_SZ, taken as
// stored, unexpanded) and it fits in `buffer` together with its terminator;
// a stored string that lacks its terminator is terminated here, never read
// past. On false, `buffer` holds an empty text (when `size` > 0).
bool readRegistryString(const char* keyPath, const char* valueName, char* buffer,
                        std::uint32_t size);

// Reads a value of at most 4 bytes into `value`, whatever its registry type;
// bytes it does not cover stay as `value` held them. True when the key opens
// and the value exists and fits in 4 bytes.
bool readRegistryDword(const char* keyPath, const char* valueName, std::uint32_t& value);

}  // namespace nox::platform

#endif  // NOX_PLATFORM_REGISTRY_H
