// seams.cpp - the process-wide seam table (see seams.h).
#include "platform/seams.h"

namespace nox::platform {

Seams seamTable;

}  // namespace nox::platform
