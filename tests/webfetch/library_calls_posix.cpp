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

std::mutex g_lock;
std::string g_fileName;
std::set<void*> g_handles;  // handles that a counted load gave
nox::testing::LibraryCalls g_calls;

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
  std::lock_guard<std::mutex> hold(g_lock);
  if (handle && file && !g_fileName.empty() && endsWith(file, g_fileName)) {
    ++g_calls.loads;
    g_handles.insert(handle);
  }
  return handle;
}

extern "C" int dlclose(void* handle) {
  static const auto real = next<int (*)(void*)>("dlclose");
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_handles.count(handle)) {
      ++g_calls.frees;
    }
  }
  return real(handle);
}

namespace nox::testing {

void countLibraryCalls(const char* fileName) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_fileName = fileName;
  g_handles.clear();
  g_calls = LibraryCalls();
}

LibraryCalls libraryCalls() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_calls;
}

}  // namespace nox::testing
