// library_calls_posix.cpp - this program's own dlopen and dlclose, which the
// statically linked library calls in place of the C library's; they count
// and pass each call on.
#include <dlfcn.h>
#include <strings.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "webfetch/library_calls.h"

namespace {

// What is counted. Made once and never destroyed: the system's loader is
// called also while the program ends, after its static objects are gone.
struct Counting {
  std::mutex lock;
  std::string fileName;
  std::set<void*> handles;  // handles that a counted load gave
  nox::testing::LibraryCalls calls;
};
Counting& counting() {
  static Counting* const state = new Counting;
  return *state;
}

bool endsWith(const char* path, const std::string& tail) {
  const std::size_t length = std::strlen(path);
  return length >= tail.size() && strcasecmp(path + length - tail.size(), tail.c_str()) == 0;
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void* dlopen(const char* file, int mode) {
  static const auto real = next<void* (*)(const char*, int)>("dlopen");
  void* handle = real(file, mode);
  Counting& c = counting();
  std::lock_guard<std::mutex> hold(c.lock);
  if (handle && file && !c.fileName.empty() && endsWith(file, c.fileName)) {
    ++c.calls.loads;
    c.handles.insert(handle);
  }
  return handle;
}

extern "C" int dlclose(void* handle) {
  static const auto real = next<int (*)(void*)>("dlclose");
  {
    Counting& c = counting();
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.handles.count(handle)) {
      ++c.calls.frees;
    }
  }
  return real(handle);
}

namespace nox::testing {

void countLibraryCalls(const char* fileName) {
  Counting& c = counting();
  std::lock_guard<std::mutex> hold(c.lock);
  c.fileName = fileName;
  c.handles.clear();
  c.calls = LibraryCalls();
}

LibraryCalls libraryCalls() {
  Counting& c = counting();
  std::lock_guard<std::mutex> hold(c.lock);
  return c.calls;
}

}  // namespace nox::testing
