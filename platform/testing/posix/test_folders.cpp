// test_folders.cpp (POSIX) - test folders and environment settings.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/path_map.h"
#include "platform/testing/test_platform.h"

namespace nox::testing {

namespace {

std::string temporaryRoot() {
  const char* setting = std::getenv("TMPDIR");
  std::string root = (setting != nullptr && *setting != '\0') ? setting : "/tmp";
  // Trailing slashes go, but a root of "/" keeps its one: "/var/tmp//" becomes "/var/tmp".
  while (root.size() > 1 && root.back() == '/') {
    root.pop_back();
  }
  return root;
}

// Removes depth first, because rmdir takes only an empty folder. A path that is already gone
// counts as removed.
bool removeTree(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a link to a folder is unlinked below as a plain entry and the
  // folder it points to stays untouched.
  if (lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT;
  }
  if (!S_ISDIR(info.st_mode)) {
    return unlink(path.c_str()) == 0;
  }
  chmod(path.c_str(), 0700);  // a folder made read-only by a test
  bool ok = true;
  if (DIR* folder = opendir(path.c_str())) {
    while (dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      std::string child = path;
      child += '/';
      child += name;
      // The call stands before `&& ok` so that one failed entry does not keep the remaining ones
      // from being removed.
      ok = removeTree(child) && ok;
    }
    closedir(folder);
  }
  return rmdir(path.c_str()) == 0 && ok;
}

}  // namespace

std::string makeTestFolder(const std::string& name) {
  std::string pattern = temporaryRoot() + "/nox-" + name + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy of
  // the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    return std::string();
  }
  return std::string(buffer.data());
}

bool removeFolderTree(const std::string& path) {
  // makeTestFolder returns an empty path on failure; it is refused here, before any mapping or
  // removal.
  if (path.empty()) {
    return false;
  }
  return removeTree(platform::posix::mapPath(path.c_str()));
}

// A folder that cannot be opened gives an empty list, just as an empty folder does. The names are
// sorted because readdir promises no order.
std::vector<std::string> listFolder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* folder = opendir(platform::posix::mapPath(path.c_str()).c_str())) {
    while (dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    closedir(folder);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool makeFolderReadOnly(const std::string& path, bool readOnly) {
  const std::string mapped = platform::posix::mapPath(path.c_str());
  if (!readOnly) {
    return chmod(mapped.c_str(), 0755) == 0;
  }
  if (chmod(mapped.c_str(), 0555) != 0) {
    return false;
  }
  // A privileged process (root in a container) writes regardless of the
  // mode: report the folder as not read-only then, so that the test skips.
  const std::string probe = mapped + "/.nox-write-probe";
  // O_EXCL makes the open succeed only for a file created by this call, so the unlink below cannot
  // remove a file that was there before.
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    return true;
  }
  close(fd);
  unlink(probe.c_str());
  // The write went through, so the folder gets its writable mode back before the false is
  // returned.
  chmod(mapped.c_str(), 0755);
  return false;
}

std::string programFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    return std::string();
  }
  // readlink adds no closing zero, so the string is built from the returned length. "/opt/t/run"
  // then yields "/opt/t".
  std::string folder(path, static_cast<std::size_t>(length));
  const std::size_t slash = folder.rfind('/');
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

std::string getEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : std::string();
}

void setEnvironment(const std::string& name, const std::string& value) {
  // An empty value unsets the variable, which matches getEnvironment: it returns an empty string
  // for an unset one.
  if (value.empty()) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value.c_str(), 1);
  }
}

}  // namespace nox::testing
