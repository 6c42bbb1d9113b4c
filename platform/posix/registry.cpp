// registry.cpp (POSIX) - registry reads from the registry file (reg_file.h),
// read anew on every call so that a changed setting counts at once, as the
// real registry's would.
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/posix/last_error.h"
#include "platform/posix/reg_file.h"

namespace nox::platform::backend {

// The last error of a failed read, as the registry gives it: a key or value
// that is not there (also in a missing or unreadable file) is
// ERROR_FILE_NOT_FOUND, a value larger than `size` ERROR_MORE_DATA.
bool queryRegistryValue(const char* keyPath, const char* valueName, void* data, std::uint32_t& size,
                        std::uint32_t& type) {
  if (keyPath == nullptr) {
    posix::setLastErrorCode(posix::kErrorInvalidParameter);
    return false;
  }
  std::string text;
  if (!posix::readTextFile(posix::registryFilePath(), text)) {
    posix::setLastErrorCode(posix::kErrorFileNotFound);
    return false;
  }
  const std::vector<posix::RegFileKey> keys = posix::parseRegFile(text);
  const posix::RegFileKey* key = posix::findRegKey(keys, keyPath);
  const posix::RegFileValue* value =
      key != nullptr ? posix::findRegValue(*key, valueName != nullptr ? valueName : "") : nullptr;
  if (value == nullptr) {
    posix::setLastErrorCode(posix::kErrorFileNotFound);
    return false;
  }
  if (value->data.size() > size) {
    posix::setLastErrorCode(posix::kErrorMoreData);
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
