// CPipeClient.cpp - one client connection to a local named pipe.
#include "log/CPipeClient.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace nox {

bool CPipeClient::open(const WideChar* name) {
  // "\\.\pipe\<name>"; a name that does not fit is refused rather than cut,
  // so that no other pipe is opened.
  const std::size_t prefixLength = std::char_traits<WideChar>::length(platform::kPipePathPrefix);
  const std::size_t nameLength = name ? std::char_traits<WideChar>::length(name) : 0;
  if (prefixLength + nameLength + 1 > platform::kMaxPipePath) {
    return false;
  }
  std::char_traits<WideChar>::copy(path, platform::kPipePathPrefix, prefixLength);
  if (nameLength) {
    std::char_traits<WideChar>::copy(path + prefixLength, name, nameLength);
  }
  path[prefixLength + nameLength] = 0;

  handle = platform::openPipe(path, kBusyWaitMs);
  if (!handle) {
    return false;
  }
  return platform::setPipeMessageMode(handle);
}

bool CPipeClient::write(const void* data, unsigned& length) {
  const unsigned char* position = static_cast<const unsigned char*>(data);
  unsigned remaining = length;
  unsigned total = 0;
  unsigned refusals = 0;
  unsigned char piece[kPieceSize];
  while (remaining > 0) {
    const unsigned size = remaining < kPieceSize ? remaining : kPieceSize;
    std::memcpy(piece, position, size);
    unsigned written = 0;
    const platform::PipeWriteStatus status = platform::writePipe(handle, piece, size, written);
    if (status == platform::PipeWriteStatus::failed || written > size) {
      return false;
    }
    if (status == platform::PipeWriteStatus::ok && written > 0) {
      total += written;
      position += written;
      remaining -= written;
      refusals = 0;
      continue;
    }
    // The system lacked resources for now (or took nothing): try the same
    // piece again after a pause, but not forever; giving up is a failed
    // delivery.
    if (++refusals > kNoResourcesRetries) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kNoResourcesPauseMs));
  }
  length = total;
  return true;
}

void CPipeClient::close() {
  if (handle) {
    platform::closePipe(handle);
    handle = nullptr;
  }
}

}  // namespace nox
