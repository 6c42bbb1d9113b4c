// record_outputs.cpp - the output options' checks and the level filter.
#include "record_outputs.h"

namespace nox::logserver {

bool checkOutputOptions(const OutputOptions& options, std::string& error) {
  if (options.minLevel > options.maxLevel) {
    error = "--min-level is above --max-level: no record would be kept";
    return false;
  }
  return true;
}

LevelRange levelRangeOf(const OutputOptions& options) {
  LevelRange range;
  range.minimum = options.minLevel;
  range.maximum = options.maxLevel;
  return range;
}

}  // namespace nox::logserver
