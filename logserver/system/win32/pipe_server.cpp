// pipe_server.cpp (Windows) - named pipe instances with overlapped waits, so
// that stop() ends every pending connect and read at once. One instance at a
// time listens; when a client takes it, the next listens at once: one that a
// finished connection gave back, or a new one up to the server's limit.
#include "logserver/system/pipe_server.h"

#include <windows.h>

#include "logserver/system/win32/ansi_text.h"
#include "logserver/system/win32/pipe_server_impl.h"

#include <sddl.h>

#include <mutex>
#include <string>
#include <vector>

namespace nox::pipeserver {

namespace {

std::string systemMessage(const char* what, DWORD code) {
  return std::string(what) + " failed (error " + std::to_string(code) + ")";
}

}  // namespace

struct PipeConnection::Impl {
  PipeServer::Impl* server = nullptr;
  Instance instance;
  PeerIdentity peer;
};

PipeConnection::PipeConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PipeConnection::~PipeConnection() { impl_->server->giveBack(impl_->instance); }

const PeerIdentity& PipeConnection::peer() const { return impl_->peer; }

ReadResult PipeConnection::readMessage(std::string& out, std::size_t maxBytes, unsigned timeoutMs) {
  Instance& slot = impl_->instance;
  const HANDLE stopEvent = impl_->server->stopEvent;
  const DWORD start = GetTickCount();
  std::vector<char> chunk(kReadChunk);
  std::string message;
  bool tooLarge = false;
  for (;;) {
    if (WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) {
      return ReadResult::stopped;
    }
    slot.prepare();
    DWORD got = 0;
    BOOL done = ReadFile(slot.pipe, chunk.data(), kReadChunk, nullptr, &slot.overlapped);
    DWORD code = done ? ERROR_SUCCESS : GetLastError();
    if (!done && code == ERROR_IO_PENDING) {
      // The whole message, all its parts, within the limit.
      const DWORD spent = GetTickCount() - start;
      const DWORD which = slot.awaitPending(stopEvent, spent < timeoutMs ? timeoutMs - spent : 0);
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

PipeServer::PipeServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeServer::~PipeServer() = default;

bool pipeIsServed(const std::string& name, std::string& location) {
  location = "\\\\.\\pipe\\" + name;
  // Waits for no instance: a pipe that exists answers at once, with a free
  // instance (TRUE) or without (a time-out); only a missing one says so.
  if (WaitNamedPipeW(widenAnsi(location).c_str(), 1)) {
    return true;
  }
  const DWORD code = GetLastError();
  return code != ERROR_FILE_NOT_FOUND && code != ERROR_BAD_PATHNAME;
}

std::string defaultPipeAccess() {
  // The account's SID; without it the account goes unnamed (a service's
  // account is SYSTEM or LocalService's S-1-5-19, which the list covers
  // as SYSTEM or a writer).
  std::string own;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size ? size : 1);
    wchar_t* text = nullptr;
    if (GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
      for (const wchar_t* c = text; *c; ++c) {
        own += static_cast<char>(*c);  // a SID's text is ASCII
      }
      LocalFree(text);
    }
    CloseHandle(token);
  }
  // Deny first (a network logon also belongs to Authenticated Users); "P":
  // nothing inherited. IIS_IUSRS is S-1-5-32-568.
  return "D:P(D;;GA;;;NU)(A;;GA;;;SY)(A;;GA;;;BA)" +
         (own.empty() ? std::string() : "(A;;GA;;;" + own + ")") +
         "(A;;FW;;;AU)(A;;FW;;;S-1-5-32-568)";
}

namespace {

// The security descriptor of `access` (empty: the default), to LocalFree;
// null with `error` when it is not SDDL.
PSECURITY_DESCRIPTOR pipeDescriptor(const std::string& access, std::string& error) {
  const std::string text = access.empty() ? defaultPipeAccess() : access;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          widenAnsi(text).c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    error = "the pipe's security descriptor '" + text + "' is not SDDL (error " +
            std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  return descriptor;
}

}  // namespace

bool checkPipeAccess(const std::string& access, std::string& error) {
  PSECURITY_DESCRIPTOR descriptor = pipeDescriptor(access, error);
  if (descriptor) {
    LocalFree(descriptor);
  }
  return descriptor != nullptr;
}

std::unique_ptr<PipeServer> PipeServer::create(const std::string& name, unsigned limit,
                                               std::string& error, const std::string& access) {
  auto impl = std::make_unique<Impl>();
  impl->access = pipeDescriptor(access, error);
  if (!impl->access) {
    return nullptr;
  }
  impl->location = "\\\\.\\pipe\\" + name;
  impl->path = widenAnsi(impl->location);
  impl->maxInstances = limit == 0                          ? 1
                       : limit >= PIPE_UNLIMITED_INSTANCES ? PIPE_UNLIMITED_INSTANCES
                                                           : limit;
  impl->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  impl->freedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!impl->stopEvent || !impl->freedEvent) {
    error = systemMessage("CreateEvent", GetLastError());
    return nullptr;
  }
  const DWORD code = impl->createInstance(true);
  if (code != ERROR_SUCCESS) {
    error = code == ERROR_ACCESS_DENIED || code == ERROR_PIPE_BUSY
                ? impl->location + " is already served by another process"
                : systemMessage("CreateNamedPipe", code);
    return nullptr;
  }
  return std::unique_ptr<PipeServer>(new PipeServer(std::move(impl)));
}

const std::string& PipeServer::location() const { return impl_->location; }

std::unique_ptr<PipeConnection> PipeServer::accept() {
  auto connection = std::make_unique<PipeConnection::Impl>();
  connection->server = impl_.get();
  Instance& slot = impl_->listening;
  for (;;) {
    if (stopped()) {
      return nullptr;
    }
    if (slot.pipe == INVALID_HANDLE_VALUE) {
      const DWORD code = impl_->nextInstance();
      if (code == ERROR_PIPE_BUSY) {
        // Every instance is taken: wait until a connection ends.
        HANDLE waits[2] = {impl_->freedEvent, impl_->stopEvent};
        WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        continue;
      }
      if (code != ERROR_SUCCESS) {
        return nullptr;
      }
    }
    slot.prepare();
    bool connected = ConnectNamedPipe(slot.pipe, &slot.overlapped) != 0;
    if (!connected) {
      DWORD code = GetLastError();
      if (code == ERROR_IO_PENDING) {
        if (slot.awaitPending(impl_->stopEvent, INFINITE) != WAIT_OBJECT_0) {
          return nullptr;
        }
        DWORD ignored = 0;
        connected = GetOverlappedResult(slot.pipe, &slot.overlapped, &ignored, FALSE) != 0;
        code = connected ? ERROR_SUCCESS : GetLastError();
      }
      // A client that connected before the call (ERROR_PIPE_CONNECTED), or
      // that has even written and closed its end already (ERROR_NO_DATA), is
      // served: what it wrote is still there to be read.
      connected = connected || code == ERROR_PIPE_CONNECTED || code == ERROR_NO_DATA;
      if (!connected) {
        // This instance is unusable; the next call makes another.
        CloseHandle(slot.pipe);
        slot.pipe = INVALID_HANDLE_VALUE;
        return nullptr;
      }
    }
    // The connection takes the instance (and its event); the next listens
    // at once, so that clients need not wait for the next accept.
    connection->instance.pipe = slot.pipe;
    connection->instance.event = slot.event;
    slot.pipe = INVALID_HANDLE_VALUE;
    slot.event = nullptr;
    ULONG processId = 0;
    if (GetNamedPipeClientProcessId(connection->instance.pipe, &processId)) {
      connection->peer.hasProcessId = true;
      connection->peer.processId = processId;
    }
    impl_->nextInstance();
    return std::unique_ptr<PipeConnection>(new PipeConnection(std::move(connection)));
  }
}

void PipeServer::stop() { SetEvent(impl_->stopEvent); }

bool PipeServer::stopped() const {
  return WaitForSingleObject(impl_->stopEvent, 0) == WAIT_OBJECT_0;
}

}  // namespace nox::pipeserver
