// logserver_floor (Windows) - the floor of the log server's benchmark: a
// bare receiver on the log server's pipe. One thread keeps a few instances
// listening (overlapped connects, so that clients need not wait for a
// disconnect), and reads each connected client to its end in turn, counting
// the records (each ends at a zero UTF-16 unit); no thread per connection,
// no framing, no output.
//
//   logserver_floor --expect N
//
// Prints "first" (flushed) when the first record came, and ends once N
// records came, or 5 s after the last one; then prints "records N".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Instances listening at once, as many as WaitForMultipleObjects takes: with
// fewer, a burst of clients finds the pipe busy and waits, and the floor
// measures the clients' waits.
constexpr int kInstances = MAXIMUM_WAIT_OBJECTS;

struct Instance {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  OVERLAPPED overlapped{};
};

bool listenOn(Instance& instance) {
  ResetEvent(instance.overlapped.hEvent);
  const HANDLE event = instance.overlapped.hEvent;
  instance.overlapped = OVERLAPPED{};
  instance.overlapped.hEvent = event;
  if (ConnectNamedPipe(instance.pipe, &instance.overlapped)) {
    SetEvent(event);
    return true;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_PIPE_CONNECTED || code == ERROR_NO_DATA) {
    SetEvent(event);
    return true;
  }
  return code == ERROR_IO_PENDING;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--expect") {
    std::fprintf(stderr, "usage: logserver_floor --expect N\n");
    return 2;
  }
  const unsigned long long expected = std::strtoull(argv[2], nullptr, 10);
  Instance instances[kInstances];
  HANDLE events[kInstances];
  for (int i = 0; i < kInstances; ++i) {
    instances[i].pipe = CreateNamedPipeW(
        L"\\\\.\\pipe\\Log_ServerNamePipe", PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, 0, 64 * 1024, 0, nullptr);
    events[i] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    instances[i].overlapped.hEvent = events[i];
    if (instances[i].pipe == INVALID_HANDLE_VALUE || !events[i] || !listenOn(instances[i])) {
      std::fprintf(stderr, "logserver_floor: CreateNamedPipe failed (error %lu)\n", GetLastError());
      return 1;
    }
  }
  std::vector<char> buffer(2 * 1024 * 1024);
  OVERLAPPED reading{};
  reading.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  unsigned long long records = 0;
  while (records < expected) {
    const DWORD which = WaitForMultipleObjects(kInstances, events, FALSE, 5000);
    if (which >= WAIT_OBJECT_0 + kInstances) {
      break;  // the clients are done, short of the count
    }
    Instance& instance = instances[which - WAIT_OBJECT_0];
    for (;;) {
      ResetEvent(reading.hEvent);
      DWORD got = 0;
      BOOL done = ReadFile(instance.pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                           &reading);
      if (!done && GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA) {
        break;
      }
      done = GetOverlappedResult(instance.pipe, &reading, &got, TRUE);
      if (!done && GetLastError() != ERROR_MORE_DATA) {
        break;
      }
      const unsigned long long before = records;
      for (DWORD at = 0; at + 1 < got; at += 2) {
        records += buffer[at] == 0 && buffer[at + 1] == 0;
      }
      if (before == 0 && records > 0) {
        std::printf("first\n");
        std::fflush(stdout);
      }
    }
    DisconnectNamedPipe(instance.pipe);
    listenOn(instance);
  }
  std::printf("records %llu\n", records);
  std::fflush(stdout);
  return 0;
}
