// reg_file_fuzz.cpp - the POSIX registry file parser on arbitrary text. An
// operator edits this file by hand, so any bytes must parse without fault,
// and what the test support writes back must read as the same keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testing/posix/reg_file_writer.h"

namespace {

using nox::platform::posix::RegFileKey;

bool sameKeys(const std::vector<RegFileKey>& a, const std::vector<RegFileKey>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].path != b[k].path || a[k].values.size() != b[k].values.size()) return false;
    for (std::size_t v = 0; v < a[k].values.size(); ++v) {
      const auto& x = a[k].values[v];
      const auto& y = b[k].values[v];
      if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<RegFileKey> keys = nox::platform::posix::parseRegFile(text);
  const std::vector<RegFileKey> again =
      nox::platform::posix::parseRegFile(nox::platform::posix::formatRegFile(keys));
  if (!sameKeys(keys, again)) std::abort();
  return 0;
}
