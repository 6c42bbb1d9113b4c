// host_fuzz - arbitrary host texts into the host holder, with what the fetch
// relies on checked:
//   - the normalised text is a piece of the given one (never longer);
//   - the URL host form is the normalised text, or that text in square
//     brackets, so it is at most two bytes longer: the fetch's URL buffer
//     keeps exactly that much room beside "http://" and the terminator;
//   - a URL host form with a ":" carries both brackets, so that a port
//     after it cannot be read as part of an IPv6 literal;
//   - the form is the same on every call and leaves the holder unchanged.
// No lookup is made: a fuzzer must not wait on the resolver.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/CVelHost.h"

namespace {

void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "invariant broken: %s (text of %zu bytes)\n", what, text.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const nox::CVelHost host(text);
  const std::string normalised = host.getHostText();
  if (text.find(normalised) == std::string::npos) {
    fail("the normalised text is not a piece of the given one", text);
  }
  const std::string url = host.getUrlHost();
  if (url != normalised && url != "[" + normalised + "]") {
    fail("the URL host form is neither the text nor the text in brackets", text);
  }
  if (url.find(':') != std::string::npos &&
      (url.find('[') == std::string::npos || url.find(']') == std::string::npos)) {
    fail("a URL host form with a colon lacks a bracket", text);
  }
  if (host.getUrlHost() != url || host.getHostText() != normalised) {
    fail("the URL host form changed the holder", text);
  }
  if (!host.getAdapters().empty()) {
    fail("a new holder has adapter records", text);
  }
  return 0;
}
