// reg_file_writer.h (POSIX) - writing the registry file (reg_file.h), which
// only the test support and the fuzz target do: the library itself never
// writes the registry.
#ifndef NOX_PLATFORM_TESTING_POSIX_REG_FILE_WRITER_H
#define NOX_PLATFORM_TESTING_POSIX_REG_FILE_WRITER_H

#include <string>
#include <vector>

#include "platform/posix/reg_file.h"

namespace nox::platform::posix {

// The REGEDIT4 text for `keys`, which parseRegFile reads back unchanged.
std::string formatRegFile(const std::vector<RegFileKey>& keys);

}  // namespace nox::platform::posix

#endif  // NOX_PLATFORM_TESTING_POSIX_REG_FILE_WRITER_H
