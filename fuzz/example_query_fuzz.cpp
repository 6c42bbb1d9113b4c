// example_query_fuzz - arbitrary query strings into the example's request
// parser, with what the example promises its upstream checked:
//   - an accepted path starts with '/', has at most 256 characters of
//     A-Z a-z 0-9 - . _ ~ / and no "." or ".." segment, whatever escapes
//     the query used;
//   - an accepted charset is a converter's name, in lower case;
//   - the request that was accepted, written back as a plain query, is
//     accepted again as the same request;
//   - a refusal gives a reason;
//   - percent-decoding any text and encoding the result again as %XX gives
//     the same text back when decoded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "OutputStreamConverter.h"
#include "cgi_request.h"

namespace {

void fail(const char* what, const std::string& query) {
  std::fprintf(stderr, "invariant broken: %s (query of %zu bytes)\n", what, query.size());
  std::abort();
}

bool safePath(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.size() > 256) {
    return false;
  }
  std::string segment;
  for (std::size_t i = 1; i <= path.size(); ++i) {
    const char c = i < path.size() ? path[i] : '/';
    if (c == '/') {
      if (segment == "." || segment == "..") {
        return false;
      }
      segment.clear();
      continue;
    }
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (!allowed) {
      return false;
    }
    segment += c;
  }
  return true;
}

bool converterName(const std::string& name) {
  for (int value = US_ASCII; value <= GB2312; ++value) {
    if (name == OutputStreamConverter::getCharEncodingName(static_cast<CharEncoding>(value))) {
      return true;
    }
  }
  return false;
}

std::string percentEncoded(const std::string& bytes) {
  static const char kHexDigits[] = "0123456789ABCDEF";  // index: the digit's value
  std::string text;
  for (unsigned char c : bytes) {
    text += '%';
    text += kHexDigits[c >> 4];
    text += kHexDigits[c & 15];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string query(reinterpret_cast<const char*>(data), size);
  example::PageRequest request;
  std::string error;
  if (example::parsePageRequest(query, request, error)) {
    if (!safePath(request.path)) {
      fail("an unsafe path was accepted", query);
    }
    if (!converterName(request.charset)) {
      fail("the charset is not a converter's name", query);
    }
    example::PageRequest again;
    if (!example::parsePageRequest(example::pageQuery(request), again, error) ||
        again.path != request.path || again.charset != request.charset ||
        again.source != request.source ||
        again.characterReferences != request.characterReferences) {
      fail("the accepted request, written back, is not accepted as the same", query);
    }
  } else if (error.empty()) {
    fail("a refusal without a reason", query);
  }

  std::string decoded, twice;
  if (example::percentDecode(query, decoded)) {
    if (decoded.size() > query.size()) {
      fail("decoding made the text longer", query);
    }
    if (!example::percentDecode(percentEncoded(decoded), twice) || twice != decoded) {
      fail("decoded bytes, encoded again, do not decode to themselves", query);
    }
  }
  return 0;
}
