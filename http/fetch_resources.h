// fetch_resources.h - owners for what one fetch holds: the temporary response
// file, the loaded library, and heap blocks. Each gives its resource back on
// destruction unless the fetch already did, so that an exception leaving the
// fetch (an allocation failure) neither keeps webfetch.dll loaded nor leaves a
// response file or a buffer behind.
#ifndef NOX_HTTP_FETCH_RESOURCES_H
#define NOX_HTTP_FETCH_RESOURCES_H

#include <cstdint>
#include <cstring>

#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "platform/heap.h"

namespace nox {

// A file that the fetch created; deleted by remove() or on destruction. The
// deletion allocates nothing and throws nothing, since it also runs while an
// exception leaves the fetch; a deletion that the system refuses leaves the
// file marked, and the destructor tries once more.
class TemporaryFile {
 public:
  explicit TemporaryFile(const char* path) {
    const std::size_t length = std::strlen(path);
    const std::size_t kept = length < sizeof path_ ? length : sizeof path_ - 1;
    std::memcpy(path_, path, kept);
    path_[kept] = '\0';
  }
  ~TemporaryFile() { remove(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const char* path() const { return path_; }
  void remove() noexcept {
    if (present_ && platform::deleteFile(path_)) {
      present_ = false;
    }
  }

 private:
  char path_[platform::kMaxPath] = {};
  bool present_ = true;
};

// A library loaded for one fetch; unloaded by unload() or on destruction.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(platform::LibraryHandle handle) : handle_(handle) {}
  ~LoadedLibrary() { unload(); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  void* find(const char* name) const { return platform::findLibrarySymbol(handle_, name); }
  // The handle as the unsigned 32-bit number that the log line shows (its low
  // 32 bits where pointers are wider).
  unsigned handleBits() const {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle_) & 0xFFFFFFFFu);
  }
  void unload() {
    platform::unloadLibrary(handle_);
    handle_ = nullptr;
  }

 private:
  platform::LibraryHandle handle_;
};

// A block of the library's C heap; released by release() or on destruction.
class HeapBlock {
 public:
  explicit HeapBlock(void* block) : block_(block) {}
  ~HeapBlock() { release(); }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;

  explicit operator bool() const { return block_ != nullptr; }
  char* text() const { return static_cast<char*>(block_); }
  void release() {
    platform::heapRelease(block_);
    block_ = nullptr;
  }

 private:
  void* block_;
};

// The caller's response pointer: unless keep() was called, a buffer in it is
// released and the pointer set to null when the fetch ends, by return or by
// exception.
class ResponseBuffer {
 public:
  explicit ResponseBuffer(char*& response) : response_(response) {}
  ~ResponseBuffer() {
    if (kept_) {
      return;
    }
    platform::heapRelease(response_);
    response_ = nullptr;
  }
  ResponseBuffer(const ResponseBuffer&) = delete;
  ResponseBuffer& operator=(const ResponseBuffer&) = delete;

  void keep() { kept_ = true; }

 private:
  char*& response_;
  bool kept_ = false;
};

}  // namespace nox

#endif  // NOX_HTTP_FETCH_RESOURCES_H
