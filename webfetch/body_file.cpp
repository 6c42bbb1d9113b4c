// body_file.cpp - outFile, written without being cut unless it holds data.
#include "body_file.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "webfetch/abi.h"

namespace webfetch {
namespace {

// Cuts the open file to nothing; the stream's buffer holds nothing unwritten.
bool cutToEmpty(std::FILE* file) {
#if defined(_WIN32)
  return _chsize(_fileno(file), 0) == 0;
#else
  return ftruncate(fileno(file), 0) == 0;
#endif
}

}  // namespace

BodyFile::~BodyFile() {
  if (file_) {
    std::fclose(file_);
  }
}

std::int32_t BodyFile::open(const std::string& path) {
  // "r+b" writes into the existing file as it is; only a missing file is
  // created.
  file_ = std::fopen(path.c_str(), "r+b");
  if (!file_) {
    file_ = std::fopen(path.c_str(), "wb");
  }
  return file_ ? 0 : kFileOpenFailed;
}

std::int32_t BodyFile::startReply() {
  if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_END) != 0) {
    return kFileWriteFailed;
  }
  const long length = std::ftell(file_);
  if (length < 0) {
    return kFileWriteFailed;
  }
  if (length == 0) {
    return 0;  // the fetch's new file: nothing to cut
  }
  std::rewind(file_);
  return cutToEmpty(file_) ? 0 : kFileWriteFailed;
}

std::int32_t BodyFile::close() {
  std::FILE* file = file_;
  file_ = nullptr;
  return std::fclose(file) == 0 ? 0 : kFileWriteFailed;
}

}  // namespace webfetch
