// pipe_server.cpp (Windows) - named pipe instances with overlapped waits, so
// that stop() ends every pending connect and read at once.
#include "platform/server/pipe_server.h"

#include <windows.h>

#include <string>
#include <vector>

namespace nox::pipeserver {

namespace {

constexpr DWORD kReadChunk = 64 * 1024;

std::string systemMessage(const char* what, DWORD code) {
  return std::string(what) + " failed (error " + std::to_string(code) + ")";
}

std::wstring widen(const std::string& ascii) {
  std::wstring wide;
  for (unsigned char c : ascii) {
    wide += static_cast<wchar_t>(c);
  }
  return wide;
}

}  // namespace

struct PipeServer::Impl {
  struct Instance {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;  // manual reset, for the instance's overlapped calls
    OVERLAPPED overlapped{};
  };
  std::string location;
  HANDLE stopEvent = nullptr;
  std::vector<Instance> slots;

  ~Impl() {
    for (Instance& slot : slots) {
      if (slot.pipe != INVALID_HANDLE_VALUE) {
        CancelIo(slot.pipe);
        DisconnectNamedPipe(slot.pipe);
        CloseHandle(slot.pipe);
      }
      if (slot.event) {
        CloseHandle(slot.event);
      }
    }
    if (stopEvent) {
      CloseHandle(stopEvent);
    }
  }

  // Waits for the overlapped call pending on `slot`, or for stop, or for
  // `timeoutMs`. On stop or timeout the call is cancelled and awaited.
  // Returns WAIT_OBJECT_0 when the call completed, WAIT_TIMEOUT, or
  // WAIT_OBJECT_0 + 1 on stop.
  DWORD awaitPending(Instance& slot, DWORD timeoutMs) {
    HANDLE waits[2] = {slot.event, stopEvent};
    DWORD which = WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
    if (which == WAIT_OBJECT_0) {
      return which;
    }
    CancelIo(slot.pipe);
    DWORD ignored = 0;
    GetOverlappedResult(slot.pipe, &slot.overlapped, &ignored, TRUE);
    return which == WAIT_TIMEOUT ? WAIT_TIMEOUT : WAIT_OBJECT_0 + 1;
  }

  void prepare(Instance& slot) {
    ResetEvent(slot.event);
    slot.overlapped = OVERLAPPED{};
    slot.overlapped.hEvent = slot.event;
  }
};

PipeServer::PipeServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeServer::~PipeServer() = default;

std::unique_ptr<PipeServer> PipeServer::create(const std::string& name, unsigned instances,
                                               std::string& error) {
  if (instances == 0) {
    instances = 1;
  }
  if (instances > PIPE_UNLIMITED_INSTANCES - 1) {
    instances = PIPE_UNLIMITED_INSTANCES - 1;
  }
  auto impl = std::make_unique<Impl>();
  impl->location = "\\\\.\\pipe\\" + name;
  const std::wstring path = widen(impl->location);
  impl->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!impl->stopEvent) {
    error = systemMessage("CreateEvent", GetLastError());
    return nullptr;
  }
  impl->slots.resize(instances);
  for (unsigned i = 0; i < instances; ++i) {
    Impl::Instance& slot = impl->slots[i];
    slot.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!slot.event) {
      error = systemMessage("CreateEvent", GetLastError());
      return nullptr;
    }
    // The first instance must be ours: a pipe of that name already there
    // belongs to another server.
    const DWORD openMode =
        PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | (i == 0 ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    slot.pipe = CreateNamedPipeW(
        path.c_str(), openMode,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        instances, 0, kReadChunk, 0, nullptr);
    if (slot.pipe == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      error = code == ERROR_ACCESS_DENIED || code == ERROR_PIPE_BUSY
                  ? impl->location + " is already served by another process"
                  : systemMessage("CreateNamedPipe", code);
      return nullptr;
    }
  }
  return std::unique_ptr<PipeServer>(new PipeServer(std::move(impl)));
}

unsigned PipeServer::instances() const { return static_cast<unsigned>(impl_->slots.size()); }

const std::string& PipeServer::location() const { return impl_->location; }

bool PipeServer::accept(unsigned index) {
  Impl::Instance& slot = impl_->slots.at(index);
  if (WaitForSingleObject(impl_->stopEvent, 0) == WAIT_OBJECT_0) {
    return false;
  }
  impl_->prepare(slot);
  if (ConnectNamedPipe(slot.pipe, &slot.overlapped)) {
    return true;
  }
  DWORD code = GetLastError();
  if (code == ERROR_IO_PENDING) {
    if (impl_->awaitPending(slot, INFINITE) != WAIT_OBJECT_0) {
      return false;
    }
    DWORD ignored = 0;
    if (GetOverlappedResult(slot.pipe, &slot.overlapped, &ignored, FALSE)) {
      return true;
    }
    code = GetLastError();
  }
  // A client that connected before this call (ERROR_PIPE_CONNECTED), or that
  // has even written and closed its end already (ERROR_NO_DATA), is served:
  // what it wrote is still there to be read.
  return code == ERROR_PIPE_CONNECTED || code == ERROR_NO_DATA;
}

ReadResult PipeServer::readMessage(unsigned index, std::string& out, std::size_t maxBytes,
                                   unsigned timeoutMs) {
  Impl::Instance& slot = impl_->slots.at(index);
  std::vector<char> chunk(kReadChunk);
  std::string message;
  bool tooLarge = false;
  bool first = true;
  for (;;) {
    if (WaitForSingleObject(impl_->stopEvent, 0) == WAIT_OBJECT_0) {
      return ReadResult::stopped;
    }
    impl_->prepare(slot);
    DWORD got = 0;
    BOOL done = ReadFile(slot.pipe, chunk.data(), kReadChunk, nullptr, &slot.overlapped);
    DWORD code = done ? ERROR_SUCCESS : GetLastError();
    if (!done && code == ERROR_IO_PENDING) {
      // The rest of a message that is already there needs no time limit.
      const DWORD which = impl_->awaitPending(slot, first ? timeoutMs : INFINITE);
      if (which == WAIT_TIMEOUT) {
        return ReadResult::timedOut;
      }
      if (which != WAIT_OBJECT_0) {
        return ReadResult::stopped;
      }
      code = ERROR_SUCCESS;
    }
    if (code == ERROR_SUCCESS || code == ERROR_MORE_DATA) {
      done = GetOverlappedResult(slot.pipe, &slot.overlapped, &got, FALSE);
      code = done ? ERROR_SUCCESS : GetLastError();
    }
    if (code != ERROR_SUCCESS && code != ERROR_MORE_DATA) {
      return code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED ? ReadResult::closed
                                                                           : ReadResult::failed;
    }
    first = false;
    if (!tooLarge) {
      if (message.size() + got > maxBytes) {
        tooLarge = true;
        message.clear();
      } else {
        message.append(chunk.data(), got);
      }
    }
    if (code == ERROR_SUCCESS) {
      break;  // the message's last part
    }
  }
  if (tooLarge) {
    return ReadResult::tooLarge;
  }
  out += message;
  return ReadResult::message;
}

void PipeServer::disconnect(unsigned index) { DisconnectNamedPipe(impl_->slots.at(index).pipe); }

void PipeServer::stop() { SetEvent(impl_->stopEvent); }

bool PipeServer::stopped() const {
  return WaitForSingleObject(impl_->stopEvent, 0) == WAIT_OBJECT_0;
}

}  // namespace nox::pipeserver
