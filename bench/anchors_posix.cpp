// anchors_posix.cpp - the anchors over libcurl and an AF_UNIX socket; see
// bench_anchors.h.
#include <curl/curl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_anchors.h"
#include "log/logcl_Command.h"
#include "platform/posix/pipe_folder.h"

namespace nox::bench {

namespace {

// Does with libcurl, stdio and a local socket the bare work that is timed beside nox. Both fetches
// go through get, which owns the curl handle and lets the caller's setup choose where the body
// goes: a FILE in anchorFetch, a Growing buffer in anchorFetchIntoMemory. anchorFetch then has
// readWholeFile open the finished file by name. No handle, file or buffer is kept between calls,
// so each call pays for its own.
std::string url(int port, const char* path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// The library's path form uses backslashes; the system wants slashes.
std::string systemPath(std::string path) {
  for (char& c : path) {
    if (c == '\\') {
      c = '/';
    }
  }
  return path;
}

// A GET with libcurl's defaults and `setup` applied; true on a 200.
template <typename Setup>
bool get(int port, const char* path, Setup setup) {
  CURL* curl = curl_easy_init();
  if (!curl) {
    return false;
  }
  const std::string address = url(port, path);
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  // Keeps libcurl from using signals, which would act on the whole process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Must run before the transfer: without a target set here, libcurl writes the body to standard
  // output.
  setup(curl);
  long status = 0;
  // A 404 still counts as CURLE_OK, hence the separate test of the status, which has to be read
  // before the cleanup frees the handle.
  const bool done = curl_easy_perform(curl) == CURLE_OK &&
                    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
  curl_easy_cleanup(curl);
  return done && status == 200;
}

long readWholeFile(const char* name) {
  std::FILE* in = std::fopen(name, "rb");
  if (!in) {
    return -1;
  }
  std::fseek(in, 0, SEEK_END);
  const long size = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  // The extra byte holds the terminator and also makes an empty file allocate one byte, so it
  // gives 0 and not -1.
  char* buffer =
      size >= 0 ? static_cast<char*>(std::malloc(static_cast<std::size_t>(size) + 1)) : nullptr;
  long result = -1;
  if (buffer &&
      std::fread(buffer, 1, static_cast<std::size_t>(size), in) == static_cast<std::size_t>(size)) {
    buffer[size] = 0;
    result = size;
  }
  std::free(buffer);
  std::fclose(in);
  return result;
}

// Holds size <= capacity. There is no destructor: whoever declares one frees data.
struct Growing {
  char* data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
};

size_t appendToMemory(char* data, size_t size, size_t count, void* context) {
  Growing* body = static_cast<Growing*>(context);
  const std::size_t bytes = size * count;
  if (body->size + bytes > body->capacity) {
    // Doubling keeps reallocations few: with 16000 bytes held and 1000 arriving, 17000 are needed
    // and 16384 grows to 32768.
    std::size_t capacity = body->capacity ? body->capacity : 16384;
    while (capacity < body->size + bytes) {
      capacity *= 2;
    }
    // The old block stays in body->data if realloc fails, so the caller can still free it.
    // Returning 0 for a nonempty chunk makes libcurl abort the transfer.
    char* grown = static_cast<char*>(std::realloc(body->data, capacity));
    if (!grown) {
      return 0;
    }
    body->data = grown;
    body->capacity = capacity;
  }
  std::memcpy(body->data + body->size, data, bytes);
  body->size += bytes;
  return bytes;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when missing.
std::size_t statusBytes(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) {
    return 0;
  }
  char line[256];
  std::size_t kib = 0;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status)) {
    // The colon makes the whole name match, not just a prefix of a longer one.
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      kib = std::strtoull(line + length + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  // The kernel reports units of 1024 bytes: "VmRSS: 2048 kB" gives 2097152.
  return kib * 1024;
}

}  // namespace

long anchorFetch(int port, const char* path, const std::string& folder) {
  std::string pattern = systemPath(folder) + "/ancXXXXXX";
  // mkstemp replaces the X's in place, so it needs a writable, terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    return -1;
  }
  // On success the stream owns the descriptor and fclose closes it; on failure it must be closed
  // by hand.
  std::FILE* out = fdopen(fd, "wb");
  if (!out) {
    close(fd);
    unlink(name.data());
    return -1;
  }
  const bool fetched =
      get(port, path, [out](CURL* curl) { curl_easy_setopt(curl, CURLOPT_WRITEDATA, out); });
  // Closing flushes the last buffered bytes, so it comes before the file is read back, and a
  // failed flush fails the fetch.
  const bool closed = std::fclose(out) == 0;
  const long size = fetched && closed ? readWholeFile(name.data()) : -1;
  unlink(name.data());
  return size;
}

long anchorFetchIntoMemory(int port, const char* path) {
  Growing body;
  const bool fetched = get(port, path, [&body](CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToMemory);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  });
  // Also releases a partial body after a failed fetch; body.size stays valid for the return.
  std::free(body.data);
  return fetched ? static_cast<long>(body.size) : -1;
}

bool anchorLogRecord(const std::string& bytes) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = platform::pipeFolder() + "/";
  for (const WideChar* c = kLogServerPipeName; *c; ++c) {
    path += static_cast<char>(*c);
  }
  // Using >= leaves room for the terminator: with a sun_path of 108 bytes, the longest path
  // accepted is 107.
  if (path.size() >= sizeof address.sun_path) {
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // SOCK_SEQPACKET keeps message boundaries, so one send is one record.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  // A blocking connect waits while the server's backlog is full.
  bool sent =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return sent;
}

std::size_t residentBytes() { return statusBytes("VmRSS"); }

std::size_t peakResidentBytes() { return statusBytes("VmHWM"); }

void markTrace() { getppid(); }

}  // namespace nox::bench
