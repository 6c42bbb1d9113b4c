// make_folders.h (POSIX) - a folder made together with its missing parents,
// for the places that create a whole path (the test support's registry
// file). Header-only, like the other small helpers that single-source
// programs take.
#ifndef NOX_PLATFORM_POSIX_MAKE_FOLDERS_H
#define NOX_PLATFORM_POSIX_MAKE_FOLDERS_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <string>

namespace nox::platform::posix {

// Creates `folder` (a POSIX path) and every missing folder on the way with
// `mode`. True when `folder` is a folder afterwards; false when a level
// cannot be made for another reason than that it is there already.
inline bool makeFolders(const std::string& folder, mode_t mode) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at == folder.size() || folder[at] == '/') {
      if (mkdir(folder.substr(0, at).c_str(), mode) != 0 && errno != EEXIST) {
        return false;
      }
    }
  }
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace nox::platform::posix

#endif  // NOX_PLATFORM_POSIX_MAKE_FOLDERS_H
