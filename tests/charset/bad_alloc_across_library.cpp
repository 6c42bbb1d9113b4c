// A std::bad_alloc thrown inside the shared library (nox.dll / libnox.so)
// reaches the calling program's catch: the library and the program share one
// C++ runtime. This program links the shared library, not the static one.
//
// The allocation that fails is the converter's own buffer for a long text:
// on Windows the 32-bit address space is used up first, elsewhere the
// process's address-space limit is lowered.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "OutputStreamConverter.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace {

#if defined(_WIN32)
// Leaves no free block of `floor` bytes or more; returns what it took.
std::vector<void*> exhaustAddressSpace(std::size_t floor) {
  std::vector<void*> blocks;
  blocks.reserve(1 << 16);
  for (std::size_t size = std::size_t{256} << 20; size >= floor; size /= 2) {
    while (void* block = std::malloc(size)) blocks.push_back(block);
  }
  return blocks;
}
#else
// Lets the process map at most `headroom` bytes more than it has now.
bool limitAddressSpace(std::size_t headroom) {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) {
      pages = 0;
    }
    std::fclose(statm);
  }
  if (pages <= 0) {
    return false;
  }
  const rlim_t now = static_cast<rlim_t>(pages) * 4096;
  rlimit limit{now + headroom, now + headroom};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}
#endif

}  // namespace

int main() {
  // The text is made while memory is plentiful; the converter then needs
  // twice its size for the UTF-16 form. No byte of it is ASCII (which would
  // go out unconverted): it is one piece to widen, in any ANSI code page.
  const std::string text(std::size_t{64} << 20, '\xe9');
  std::ostringstream stream;
  OutputStreamConverter converter(UTF_8, &stream);

  std::vector<void*> taken;
#if defined(_WIN32)
  taken = exhaustAddressSpace(std::size_t{1} << 20);
#else
  if (!limitAddressSpace(std::size_t{32} << 20)) {
    std::puts("cannot limit the address space");
    return 1;
  }
#endif

  bool caught = false;
  try {
    converter << text.c_str();
  } catch (const std::bad_alloc&) {
    caught = true;
  }
  for (void* block : taken) {
    std::free(block);
  }

  if (!caught) {
    std::puts("bad_alloc did not reach the caller");
    return 1;
  }
  if (!stream.str().empty()) {
    std::puts("the failed insertion wrote something");
    return 1;
  }
  converter << "ok";
  if (stream.str() != "ok") {
    std::puts("the converter is unusable after bad_alloc");
    return 1;
  }
  std::puts("1 passed, 0 failed");
  return 0;
}
