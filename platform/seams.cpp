// seams.cpp - the process-wide seam table (see seams.h).
#include "platform/seams.h"

namespace nox::platform {

Seams& seams() {
  static Seams table;
  return table;
}

}  // namespace nox::platform
