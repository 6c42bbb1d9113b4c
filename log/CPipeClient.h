// CPipeClient.h - one client connection to a local named pipe, for one
// record: open, write, close.
#ifndef NOX_LOG_CPIPECLIENT_H
#define NOX_LOG_CPIPECLIENT_H

#include "platform/nox_api.h"
#include "platform/pipe.h"

namespace nox {

class CPipeClient {
 public:
  // The largest piece written at once, in bytes: the log server reads
  // messages of at most this size.
  static constexpr unsigned kPieceSize = 1024;
  // How long one open waits for a busy pipe, all its busy spells together.
  static constexpr unsigned kBusyWaitMs = 20000;
  // A write that the system refuses for lack of resources is tried again
  // after a short pause, at most this many times in a row.
  static constexpr unsigned kNoResourcesRetries = 20;
  static constexpr unsigned kNoResourcesPauseMs = 10;

  // Opens the pipe "\\.\pipe\<name>" for writing, waiting while it is busy,
  // and sets message read mode. False when the pipe does not exist, stays
  // busy, the name does not fit, or the mode cannot be set (the handle then
  // stays open until close or the destructor).
  bool open(const WideChar* name);

  // Writes `length` bytes of `data` in pieces of at most kPieceSize bytes; a
  // partial write goes on right after the last byte written. True when every
  // byte went out, with `length` set to the bytes written; on false `length`
  // is left as it was.
  bool write(const void* data, unsigned& length);

  // Closes the connection when one is open; a second call does nothing.
  void close();

  CPipeClient() = default;
  // The client owns its connection: destroying it closes the connection, so
  // that no way out of a delivery leaves the handle open.
  ~CPipeClient() { close(); }
  CPipeClient(const CPipeClient&) = delete;
  CPipeClient& operator=(const CPipeClient&) = delete;

 private:
  platform::PipeHandle handle = nullptr;
  WideChar path[platform::kMaxPipePath] = {};
};

}  // namespace nox

#endif  // NOX_LOG_CPIPECLIENT_H
