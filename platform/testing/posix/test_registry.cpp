// test_registry.cpp (POSIX) - registry writes for tests: the registry file is
// read, changed and written back whole (through a new file renamed over the
// old one, so that a reader never sees half a file).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/make_folders.h"
#include "platform/registry_value.h"
#include "platform/testing/posix/reg_file_writer.h"
#include "platform/testing/test_platform.h"

namespace nox::testing {

namespace {

using platform::posix::RegFileKey;
using platform::posix::RegFileValue;

std::vector<RegFileKey> loadKeys() {
  std::string text;
  platform::posix::readTextFile(platform::posix::registryFilePath(), text);
  return platform::posix::parseRegFile(text);
}

bool storeKeys(const std::vector<RegFileKey>& keys) {
  const std::string path = platform::posix::registryFilePath();
  // A missing parent shows in the fopen below.
  const std::size_t lastSlash = path.rfind('/');
  if (lastSlash != std::string::npos && lastSlash > 0) {
    platform::posix::makeFolders(path.substr(0, lastSlash), 0777);
  }
  const std::string scratch = path + ".new." + std::to_string(getpid());
  std::FILE* file = std::fopen(scratch.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  const std::string text = platform::posix::formatRegFile(keys);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) {
    std::remove(scratch.c_str());
    return false;
  }
  return std::rename(scratch.c_str(), path.c_str()) == 0;
}

// Stores one value, making its key when missing (the file holds each key on
// its own; a parent key need not be there).
bool setValue(const std::string& keyPath, const std::string& valueName, std::uint32_t type,
              const std::string& bytes) {
  std::vector<RegFileKey> keys = loadKeys();
  platform::posix::putRegValue(platform::posix::findOrAddRegKey(keys, keyPath),
                               RegFileValue{valueName, type, bytes});
  return storeKeys(keys);
}

}  // namespace

bool setRegistryString(const std::string& keyPath, const std::string& valueName,
                       const std::string& text) {
  return setValue(keyPath, valueName, platform::detail::kRegSz, text + '\0');
}

bool setRegistryDword(const std::string& keyPath, const std::string& valueName,
                      std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
  }
  return setValue(keyPath, valueName, platform::detail::kRegDword, bytes);
}

bool setRegistryRaw(const std::string& keyPath, const std::string& valueName, std::uint32_t type,
                    const std::string& bytes) {
  return setValue(keyPath, valueName, type, bytes);
}

bool deleteRegistryValue(const std::string& keyPath, const std::string& valueName) {
  std::vector<RegFileKey> keys = loadKeys();
  RegFileKey* key = platform::posix::findRegKey(keys, keyPath);
  if (key == nullptr || !platform::posix::removeRegValue(*key, valueName)) {
    return false;
  }
  return storeKeys(keys);
}

bool deleteRegistryKey(const std::string& keyPath) {
  std::vector<RegFileKey> keys = loadKeys();
  const std::string path = platform::posix::normalRegPath(keyPath);
  const std::size_t before = keys.size();
  auto inside = [&](const RegFileKey& key) {
    if (platform::posix::sameRegName(key.path, path)) {
      return true;
    }
    return key.path.size() > path.size() && key.path[path.size()] == '\\' &&
           platform::posix::sameRegName(key.path.substr(0, path.size()), path);
  };
  keys.erase(std::remove_if(keys.begin(), keys.end(), inside), keys.end());
  if (keys.size() == before) {
    return true;
  }
  return storeKeys(keys);
}

}  // namespace nox::testing
