// registry.cpp (POSIX) - registry reads from the registry file (reg_file.h),
// read anew on every call so that a changed setting counts at once, as the
// real registry's would.
#include "platform/registry.h"

#include <string>
#include <vector>

#include "platform/posix/reg_file.h"
#include "platform/registry_value.h"
#include "platform/seams.h"

namespace nox::platform {

namespace {

// Finds the stored value as the real registry would hand it out; false when
// the file, the key or the value is missing. `text` keeps the bytes alive.
bool queryValue(const char* keyPath, const char* valueName, std::string& text,
                RegistryRawValue& raw) {
  if (auto fake = seams().registryQuery) {
    return fake(keyPath, valueName, raw);
  }
  if (keyPath == nullptr) {
    return false;
  }
  if (!posix::readTextFile(posix::registryFilePath(), text)) {
    return false;
  }
  std::vector<posix::RegFileKey> keys = posix::parseRegFile(text);
  const posix::RegFileKey* key = posix::findRegKey(keys, keyPath);
  if (key == nullptr) {
    return false;
  }
  const posix::RegFileValue* value =
      posix::findRegValue(*key, valueName != nullptr ? valueName : "");
  if (value == nullptr) {
    return false;
  }
  text = value->data;
  raw = RegistryRawValue{value->type, text.data(), static_cast<std::uint32_t>(text.size())};
  return true;
}

}  // namespace

bool readRegistryString(const char* keyPath, const char* valueName, char* buffer,
                        std::uint32_t size) {
  if (buffer != nullptr && size > 0) {
    buffer[0] = '\0';
  }
  std::string text;
  RegistryRawValue raw{};
  if (!queryValue(keyPath, valueName, text, raw)) {
    return false;
  }
  return detail::registryStringFromRaw(raw, buffer, size);
}

bool readRegistryDword(const char* keyPath, const char* valueName, std::uint32_t& value) {
  std::string text;
  RegistryRawValue raw{};
  if (!queryValue(keyPath, valueName, text, raw)) {
    return false;
  }
  return detail::registryDwordFromRaw(raw, value);
}

}  // namespace nox::platform
