// install_folder.cpp - the install folder from the registry, and joining
// paths below it.
#include <cstring>

#include "http/fetch_helpers.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace nox {

int getInstallFolder(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) {
    return 0;
  }
  // The registry layer checks the type and never reads past the stored bytes;
  // a value that does not fit with its terminator is refused there.
  if (!platform::readRegistryString(kInformationKey, kLocalPathValue, buffer,
                                    static_cast<unsigned>(size))) {
    return 0;
  }
  trimTrailingChar(buffer, '\\');
  const std::size_t length = std::strlen(buffer);
  if (length + 1 < static_cast<std::size_t>(size)) {
    buffer[length] = '\\';
    buffer[length + 1] = '\0';
  }
  return 1;
}

void trimTrailingChar(char* text, char c) {
  if (text == nullptr) {
    return;
  }
  std::size_t end = std::strlen(text);
  while (end > 0 && text[end - 1] == c) {
    --end;
  }
  text[end] = '\0';
}

int joinPath(char* out, const char* folder, const char* name) {
  if (folder == nullptr || name == nullptr || *folder == '\0' || *name == '\0') {
    return 0;
  }
  const std::size_t folderLength = std::strlen(folder);
  const std::size_t nameLength = std::strlen(name);
  if (folderLength >= platform::kMaxPath || nameLength >= platform::kMaxPath) {
    return 0;
  }

  std::memcpy(out, folder, folderLength + 1);
  trimTrailingChar(out, '\\');
  const std::size_t kept = std::strlen(out);
  if (kept == 0) {
    return 0;
  }

  const char* rest = name;
  while (*rest == '\\') {
    ++rest;
  }
  if (*rest == '\0') {
    return 0;
  }

  const std::size_t restLength = std::strlen(rest);
  if (kept + 1 + restLength >= platform::kMaxPath) {
    return 0;
  }
  out[kept] = '\\';
  std::memcpy(out + kept + 1, rest, restLength + 1);
  return 1;
}

}  // namespace nox
