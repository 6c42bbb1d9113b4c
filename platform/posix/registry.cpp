// registry.cpp (POSIX) - registry reads from the registry file (reg_file.h),
// read anew on every call so that a changed setting counts at once, as the
// real registry's would.
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/posix/reg_file.h"

namespace nox::platform::backend {

bool queryRegistryValue(const char* keyPath, const char* valueName, void* data, std::uint32_t& size,
                        std::uint32_t& type) {
  if (keyPath == nullptr) {
    return false;
  }
  std::string text;
  if (!posix::readTextFile(posix::registryFilePath(), text)) {
    return false;
  }
  const std::vector<posix::RegFileKey> keys = posix::parseRegFile(text);
  const posix::RegFileKey* key = posix::findRegKey(keys, keyPath);
  if (key == nullptr) {
    return false;
  }
  const posix::RegFileValue* value =
      posix::findRegValue(*key, valueName != nullptr ? valueName : "");
  // As RegQueryValueExA: a value larger than the buffer is not handed out.
  if (value == nullptr || value->data.size() > size) {
    return false;
  }
  if (!value->data.empty()) {
    std::memcpy(data, value->data.data(), value->data.size());
  }
  size = static_cast<std::uint32_t>(value->data.size());
  type = value->type;
  return true;
}

}  // namespace nox::platform::backend
