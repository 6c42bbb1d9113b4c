// pipe_server_impl.h (Windows) - the pipe server's parts that the connection
// loop of the same target serves from: the pipe's path and limit, the stop
// event and the first instance, made when the server was created.
#ifndef NOX_LOGSERVER_SYSTEM_WIN32_PIPE_SERVER_IMPL_H
#define NOX_LOGSERVER_SYSTEM_WIN32_PIPE_SERVER_IMPL_H

#include <windows.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "logserver/system/pipe_server.h"

namespace nox::pipeserver {

// The most bytes one read of a pipe takes.
constexpr DWORD kReadChunk = 64 * 1024;

// One pipe instance with the event of its overlapped calls.
struct Instance {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;  // manual reset
  OVERLAPPED overlapped{};

  Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance() { release(); }

  void release() {
    if (pipe != INVALID_HANDLE_VALUE) {
      CancelIo(pipe);
      DisconnectNamedPipe(pipe);
      CloseHandle(pipe);
      pipe = INVALID_HANDLE_VALUE;
    }
    if (event) {
      CloseHandle(event);
      event = nullptr;
    }
  }

  void prepare() {
    ResetEvent(event);
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event;
  }

  // Waits for the overlapped call pending here, or for `stopEvent`, or for
  // `timeoutMs`. On stop or timeout the call is cancelled and awaited.
  // Returns WAIT_OBJECT_0 when the call completed, WAIT_TIMEOUT, or
  // WAIT_OBJECT_0 + 1 on stop.
  DWORD awaitPending(HANDLE stopEvent, DWORD timeoutMs) {
    HANDLE waits[2] = {event, stopEvent};
    const DWORD which = WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
    if (which == WAIT_OBJECT_0) {
      return which;
    }
    CancelIo(pipe);
    DWORD ignored = 0;
    GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
    return which == WAIT_TIMEOUT ? WAIT_TIMEOUT : WAIT_OBJECT_0 + 1;
  }
};

struct PipeServer::Impl {
  std::string location;
  std::wstring path;
  DWORD maxInstances = 1;
  HANDLE stopEvent = nullptr;             // manual reset: set for good by stop()
  HANDLE freedEvent = nullptr;            // auto reset: a connection ended
  Instance listening;                     // pipe is INVALID_HANDLE_VALUE while none listens
  PSECURITY_DESCRIPTOR access = nullptr;  // every instance's; LocalFree'd

  ~Impl() {
    listening.release();
    for (const auto& instance : idle) {
      CloseHandle(instance.first);
      CloseHandle(instance.second);
    }
    if (stopEvent) {
      CloseHandle(stopEvent);
    }
    if (freedEvent) {
      CloseHandle(freedEvent);
    }
    if (access) {
      LocalFree(access);
    }
  }

  std::mutex idleLock;
  std::vector<std::pair<HANDLE, HANDLE>> idle;  // disconnected instances: pipe, event

  // Takes back the instance of a finished connection, disconnected.
  void giveBack(Instance& instance) {
    CancelIo(instance.pipe);
    DisconnectNamedPipe(instance.pipe);
    {
      std::lock_guard<std::mutex> hold(idleLock);
      idle.emplace_back(instance.pipe, instance.event);
    }
    instance.pipe = INVALID_HANDLE_VALUE;
    instance.event = nullptr;
    SetEvent(freedEvent);
  }

  // Makes the next listening instance: a given-back one, or a new one.
  // ERROR_SUCCESS, or the error (above all ERROR_PIPE_BUSY: every instance
  // that the limit allows exists and is in use).
  DWORD nextInstance() {
    {
      std::lock_guard<std::mutex> hold(idleLock);
      if (!idle.empty()) {
        listening.pipe = idle.back().first;
        if (listening.event) {
          CloseHandle(listening.event);
        }
        listening.event = idle.back().second;
        idle.pop_back();
        return ERROR_SUCCESS;
      }
    }
    return createInstance(false);
  }

  // Creates the next listening instance. ERROR_SUCCESS, or the error (above
  // all ERROR_PIPE_BUSY: every instance the limit allows exists).
  DWORD createInstance(bool first) {
    if (!listening.event) {
      listening.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (!listening.event) {
        return GetLastError();
      }
    }
    // The first instance must be ours: a pipe of that name already there
    // belongs to another server.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, access, FALSE};
    const DWORD openMode =
        PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    listening.pipe = CreateNamedPipeW(
        path.c_str(), openMode,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        maxInstances, 0, kReadChunk, 0, &attributes);
    return listening.pipe == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
};

}  // namespace nox::pipeserver

#endif  // NOX_LOGSERVER_SYSTEM_WIN32_PIPE_SERVER_IMPL_H
