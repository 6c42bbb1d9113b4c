// connection_loop.cpp (Windows) - one I/O completion port over the pipe's
// instances. Some instances always listen (overlapped ConnectNamedPipe), more
// under a burst of clients; a connected one has one overlapped read pending
// at a time. An instance whose client is gone is disconnected and listens
// again, or is closed when enough listen. An instance's memory lives until its
// last call completed: ending a connection cancels its read and waits for the
// cancel's packet. Every connection is taken from the port in the order in
// which the system saw it, also one that an instance found already there.
#include "logserver/system/connection_loop.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <new>
#include <unordered_map>
#include <vector>

#include "logserver/system/system_error.h"
#include "logserver/system/win32/pipe_server_impl.h"

namespace nox::pipeserver {

namespace {

// Instances that listen at once, at the least and at the most. A client that
// finds every instance taken waits until one listens again, and so does every
// other such client: each instance that comes free wakes them all, and one
// wins it. Under a burst of 1024 clients on 64 instances (Wine) some lost that
// race for the whole of their 20 s wait and gave their records up. So while
// most listening instances are taken the loop doubles them, up to the most
// and to no more than the handler's cap of connections (which would only shed
// the clients let in beyond it); once a second passes in which fewer than a
// quarter of that number were taken, it halves them, and instances beyond
// the number close as their connections end.
constexpr int kMinListening = 64;
constexpr int kMaxListening = 2048;
// How long the listening instances must stay mostly free before they halve.
constexpr DWORD kShrinkAfterMs = 1000;
// The bytes one read of a connection takes (a longer message comes in
// several); also each connected instance's buffer.
constexpr DWORD kChunk = 16 * 1024;
// The longest wait at the end for the cancelled calls' packets.
constexpr DWORD kDrainMs = 2000;

struct Slot {
  OVERLAPPED overlapped{};  // of the one call pending
  HANDLE pipe = INVALID_HANDLE_VALUE;
  enum class State { listening, reading, paused, ending } state = State::listening;
  bool pending = false;        // a call's packet is still to come
  std::uint64_t postedAt = 0;  // the loop's emptied count when the read was posted
  ConnectionId id = 0;
  std::vector<char> buffer;
};

class CompletionLoop final : public ConnectionLoop {
 public:
  CompletionLoop(PipeServer::Impl& server, HANDLE port) : server_(server), port_(port) {}

  ~CompletionLoop() override {
    shutDown();
    CloseHandle(port_);
  }

  void run(ConnectionHandler& handler, unsigned tickMs) override {
    handler_ = &handler;
    // The instance that the server made first listens too.
    if (server_.listening.pipe != INVALID_HANDLE_VALUE) {
      const HANDLE first = server_.listening.pipe;
      server_.listening.pipe = INVALID_HANDLE_VALUE;
      adopt(first);
    }
    while (WaitForSingleObject(server_.stopEvent, 0) != WAIT_OBJECT_0) {
      adjustListeners();
      refillListeners();
      resumePaused();
      handler.tick();
      DWORD bytes = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* overlapped = nullptr;
      BOOL ok = GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, tickMs);
      // Every packet that waits, with the handler's tick between them when
      // it is due: under a steady load the port is never empty, and the
      // tick's limits, reopen and batches must still come. (New instances
      // are made only between rounds: made in the middle of a burst, under
      // Wine, they lost records that their clients had written.)
      DWORD lastTick = GetTickCount();
      while (overlapped) {
        const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
        completed(*reinterpret_cast<Slot*>(key), bytes, code);
        adjustListeners();
        overlapped = nullptr;
        if (GetTickCount() - lastTick >= tickMs) {
          handler.tick();
          lastTick = GetTickCount();
        }
        ok = GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, 0);
      }
      if (!overlapped && GetLastError() == WAIT_TIMEOUT) {
        ++emptied_;  // every packet queued before now has been taken
      }
    }
    shutDown();
    handler_ = nullptr;
  }

  void end(ConnectionId id) override {
    const auto at = connected_.find(id);
    if (at == connected_.end()) {
      return;
    }
    Slot& slot = *at->second;
    connected_.erase(at);
    if (slot.pending) {
      slot.state = Slot::State::ending;
      CancelIo(slot.pipe);  // the read's packet comes; then the instance is free
      return;
    }
    recycle(slot);
  }

  bool hasUnread(ConnectionId id) override {
    const auto at = connected_.find(id);
    if (at == connected_.end()) {
      return false;
    }
    const Slot& slot = *at->second;
    if (slot.pending && (HasOverlappedIoCompleted(&slot.overlapped) || slot.postedAt == emptied_)) {
      // Read, its packet not yet taken; or its bytes may be on their way
      // still: the port has not been found empty since the read was posted
      // (a read completes in this process only as its packets are taken).
      return true;
    }
    DWORD available = 0;
    return PeekNamedPipe(slot.pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0;
  }

  bool seesUnreadAtOnce() const override { return false; }

 private:
  // Takes `pipe` into the port and lets it listen.
  void adopt(HANDLE pipe) {
    Slot* slot = new (std::nothrow) Slot;
    if (!slot) {
      CloseHandle(pipe);
      return;
    }
    slot->pipe = pipe;
    if (!CreateIoCompletionPort(pipe, port_, reinterpret_cast<ULONG_PTR>(slot), 0)) {
      handler_->acceptFailed(systemError("CreateIoCompletionPort", GetLastError()));
      CloseHandle(pipe);
      delete slot;
      return;
    }
    slots_.push_back(slot);
    listen(*slot);
  }

  void listen(Slot& slot) {
    slot.state = Slot::State::listening;
    slot.overlapped = OVERLAPPED{};
    ++listening_;
    if (ConnectNamedPipe(slot.pipe, &slot.overlapped)) {
      slot.pending = true;  // its packet comes
      return;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_IO_PENDING) {
      slot.pending = true;
      return;
    }
    if (code == ERROR_PIPE_CONNECTED || code == ERROR_NO_DATA) {
      // A client came before the call, and no packet comes; one that wrote
      // and closed already still has its bytes to be read. It takes its turn
      // behind the packets in the port now: those came before it (serving it
      // at once let a thread's next record overtake the one before it,
      // whose packet still waited).
      if (PostQueuedCompletionStatus(port_, 0, reinterpret_cast<ULONG_PTR>(&slot),
                                     &slot.overlapped)) {
        slot.pending = true;
        return;
      }
      handler_->acceptFailed(systemError("PostQueuedCompletionStatus", GetLastError()));
      --listening_;
      DisconnectNamedPipe(slot.pipe);
      close(slot);
      return;
    }
    --listening_;
    handler_->acceptFailed(systemError("ConnectNamedPipe", code));
    close(slot);
  }

  // Doubles the listening instances while most of those made are taken,
  // and halves them once the instances taken stayed below a quarter of them
  // for kShrinkAfterMs.
  void adjustListeners() {
    const std::size_t taken = slots_.size() - static_cast<std::size_t>(listening_);
    if (listening_ < listenTarget_ / 2 && listenTarget_ < mostListening() &&
        slots_.size() >= static_cast<std::size_t>(listenTarget_)) {
      listenTarget_ = std::min(2 * listenTarget_, mostListening());
    }
    if (taken >= static_cast<std::size_t>(listenTarget_ / 4)) {
      busySince_ = GetTickCount();
    } else if (listenTarget_ > kMinListening && GetTickCount() - busySince_ >= kShrinkAfterMs) {
      listenTarget_ /= 2;
      busySince_ = GetTickCount();
    }
  }

  int mostListening() const {
    const std::size_t cap = handler_->connectionCap();
    return cap >= static_cast<std::size_t>(kMaxListening)   ? kMaxListening
           : cap <= static_cast<std::size_t>(kMinListening) ? kMinListening
                                                            : static_cast<int>(cap);
  }

  // Makes instances until listenTarget_ listen.
  void refillListeners() {
    while (listening_ < listenTarget_) {
      SECURITY_ATTRIBUTES attributes{sizeof attributes, server_.access, FALSE};
      const HANDLE pipe = CreateNamedPipeW(
          server_.path.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
          server_.maxInstances, 0, kReadChunk, 0, &attributes);
      if (pipe == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_PIPE_BUSY || listening_ == 0) {
          handler_->acceptFailed(systemError("CreateNamedPipe", code));
        }
        return;  // tried again next round
      }
      adopt(pipe);
    }
  }

  void becomeConnected(Slot& slot) {
    --listening_;
    slot.id = nextId_++;
    slot.state = Slot::State::reading;
    if (slot.buffer.size() != kChunk) {
      try {
        slot.buffer.resize(kChunk);
      } catch (const std::bad_alloc&) {
        recycle(slot);
        return;
      }
    }
    PeerIdentity peer;
    ULONG processId = 0;
    if (GetNamedPipeClientProcessId(slot.pipe, &processId)) {
      peer.hasProcessId = true;
      peer.processId = processId;
    }
    connected_[slot.id] = &slot;
    const ConnectionId id = slot.id;
    handler_->connected(id, peer);
    if (connected_.count(id) != 0) {
      read(slot);
    }
  }

  void read(Slot& slot) {
    if (!handler_->mayRead() && handler_->soleReader() != slot.id) {
      slot.state = Slot::State::paused;
      paused_.push_back(slot.id);
      return;
    }
    slot.state = Slot::State::reading;
    slot.overlapped = OVERLAPPED{};
    slot.postedAt = emptied_;
    if (ReadFile(slot.pipe, slot.buffer.data(), kChunk, nullptr, &slot.overlapped)) {
      slot.pending = true;  // its packet comes
      return;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_IO_PENDING || code == ERROR_MORE_DATA) {
      slot.pending = true;
      return;
    }
    lose(slot, code);
  }

  // Every paused connection once the handler may read again; while it may
  // not, its sole reader (whose id may also wait in paused_: it is skipped
  // there once it reads).
  void resumePaused() {
    if (!handler_->mayRead()) {
      const auto at = connected_.find(handler_->soleReader());
      if (at != connected_.end() && at->second->state == Slot::State::paused) {
        read(*at->second);
      }
      return;
    }
    while (!paused_.empty() && handler_->mayRead()) {
      const ConnectionId id = paused_.front();
      paused_.pop_front();
      const auto at = connected_.find(id);
      if (at != connected_.end() && at->second->state == Slot::State::paused) {
        read(*at->second);
      }
    }
  }

  void completed(Slot& slot, DWORD bytes, DWORD code) {
    slot.pending = false;
    switch (slot.state) {
      case Slot::State::ending:
        recycle(slot);
        return;
      case Slot::State::listening:
        if (code == ERROR_SUCCESS || code == ERROR_PIPE_CONNECTED || code == ERROR_NO_DATA) {
          becomeConnected(slot);
        } else {
          --listening_;
          handler_->acceptFailed(systemError("ConnectNamedPipe", code));
          close(slot);
        }
        return;
      case Slot::State::reading:
        if (code != ERROR_SUCCESS && code != ERROR_MORE_DATA) {
          lose(slot, code);
          return;
        }
        {
          const ConnectionId id = slot.id;
          if (bytes > 0) {
            handler_->received(id, slot.buffer.data(), bytes);
          }
          if (connected_.count(id) != 0) {
            read(slot);
          }
        }
        return;
      case Slot::State::paused:
        return;
    }
  }

  void lose(Slot& slot, DWORD code) {
    const ConnectionId id = slot.id;
    connected_.erase(id);
    recycle(slot);
    handler_->disconnected(
        id, code != ERROR_BROKEN_PIPE && code != ERROR_PIPE_NOT_CONNECTED && code != ERROR_NO_DATA);
  }

  // The client is gone: the instance listens again, or closes when enough
  // listen.
  void recycle(Slot& slot) {
    DisconnectNamedPipe(slot.pipe);
    if (listening_ < listenTarget_ && WaitForSingleObject(server_.stopEvent, 0) != WAIT_OBJECT_0) {
      listen(slot);
    } else {
      close(slot);
    }
  }

  void close(Slot& slot) {
    CloseHandle(slot.pipe);
    slot.pipe = INVALID_HANDLE_VALUE;
    for (auto at = slots_.begin(); at != slots_.end(); ++at) {
      if (*at == &slot) {
        slots_.erase(at);
        break;
      }
    }
    delete &slot;
  }

  // Cancels every call and frees every instance once its packet came (or
  // after kDrainMs: an instance whose packet never comes is left).
  void shutDown() {
    connected_.clear();
    paused_.clear();
    std::size_t pending = 0;
    for (Slot* slot : slots_) {
      if (slot->pending) {
        CancelIo(slot->pipe);
        ++pending;
      }
    }
    const DWORD start = GetTickCount();
    while (pending > 0 && GetTickCount() - start < kDrainMs) {
      DWORD bytes = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* overlapped = nullptr;
      GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, 100);
      if (overlapped) {
        reinterpret_cast<Slot*>(key)->pending = false;
        --pending;
      }
    }
    std::vector<Slot*> all;
    all.swap(slots_);
    for (Slot* slot : all) {
      DisconnectNamedPipe(slot->pipe);
      CloseHandle(slot->pipe);
      if (!slot->pending) {
        delete slot;
      }
    }
    listening_ = 0;
  }

  PipeServer::Impl& server_;
  const HANDLE port_;
  ConnectionHandler* handler_ = nullptr;
  std::vector<Slot*> slots_;  // every instance that the loop holds
  std::unordered_map<ConnectionId, Slot*> connected_;
  std::deque<ConnectionId> paused_;
  int listening_ = 0;
  int listenTarget_ = kMinListening;  // the instances that should listen now
  DWORD busySince_ = 0;               // when most were taken last, or the target last halved
  ConnectionId nextId_ = 1;
  std::uint64_t emptied_ = 0;  // the times the port was found empty
};

}  // namespace

std::unique_ptr<ConnectionLoop> ConnectionLoop::create(PipeServer& server, std::size_t,
                                                       std::string& error) {
  const HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (!port) {
    error = systemError("CreateIoCompletionPort", GetLastError());
    return nullptr;
  }
  return std::make_unique<CompletionLoop>(server.impl(), port);
}

}  // namespace nox::pipeserver
