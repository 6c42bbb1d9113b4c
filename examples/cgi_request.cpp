// cgi_request.cpp - see cgi_request.h.
#include "cgi_request.h"

#include <cctype>
#include <cstring>

#include "OutputStreamConverter.h"

namespace example {
namespace {

constexpr std::size_t kMaxPath = 256;

// Gives 0 to 15, or -1 for a character that is no hex digit, which percentDecode turns into a
// refusal.
int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Plain ranges rather than isalnum, so no locale can widen the set. It leaves out & = % and +,
// which is what lets pageQuery write the path unescaped.
bool isPathCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

// Expects the path already percent-decoded, so "%2e%2e" arrives here as ".." and is refused like
// the plain form.
bool validPath(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.size() > kMaxPath) {
    return false;
  }
  for (char c : path) {
    if (!isPathCharacter(c)) {
      return false;
    }
  }
  // No "." or ".." segment: the upstream sees exactly the path we checked.
  std::size_t start = 1;
  // For "/a/.." the segments are "a" (start 1, end 2) and ".." (start 3, end 5), which is refused.
  // A trailing slash gives an empty last segment, which passes.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    std::string segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// The converter's own name for `name` when it is one of its eight charsets.
bool knownCharset(const std::string& name, std::string& canonical) {
  // Counts through the enum values, so US_ASCII to GB2312 must stay contiguous, each with a name.
  for (int value = US_ASCII; value <= GB2312; ++value) {
    const char* known =
        OutputStreamConverter::getCharEncodingName(static_cast<CharEncoding>(value));
    if (name.size() != std::strlen(known)) {
      continue;
    }
    bool same = true;
    // Only the request's letters are lowered, so a known name must itself be in lower case to
    // match. The equal lengths checked above keep known[i] inside the name.
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      // A CGI program runs in the "C" locale, where only A to Z change.
      same = std::tolower(static_cast<unsigned char>(name[i])) == known[i];
    }
    if (same) {
      canonical = known;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string charsetNames() {
  std::string names;
  for (int value = US_ASCII; value <= GB2312; ++value) {
    if (!names.empty()) {
      names += ", ";
    }
    names += OutputStreamConverter::getCharEncodingName(static_cast<CharEncoding>(value));
  }
  return names;
}

bool percentDecode(const std::string& text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Two characters must follow the '%': "%41" passes (0 + 2 < 3), while "%4" at the end of the
      // text is refused.
      if (i + 2 >= text.size()) {
        return false;
      }
      int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) {
        return false;
      }
      // "%41" gives 4 * 16 + 1 = 65, 'A'. The result is not scanned again, so "%2541" ends as
      // "%41".
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return true;
}

namespace {

// The values of "source" and of "unmappable". Index: the value's place in
// its list; the first is the default.
static const char* const kSourceNames[] = {"ansi", "utf-8"};
static const char* const kUnmappableNames[] = {"question-mark", "reference"};

// The index of `value` in `names`, or -1.
template <std::size_t N>
int indexOf(const std::string& value, const char* const (&names)[N]) {
  // An exact, case-sensitive comparison, unlike that of charset names.
  for (std::size_t i = 0; i < N; ++i) {
    if (value == names[i]) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

template <std::size_t N>
std::string listOf(const char* const (&names)[N]) {
  std::string list;
  for (std::size_t i = 0; i < N; ++i) {
    // Two names give "ansi or utf-8"; three would give "a, b or c".
    list += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::string(names[i]);
  }
  return list;
}

// The parameters that the example reads. Index: Parameter's value.
enum Parameter { kPath, kCharset, kSource, kUnmappable, kParameters };
// Must keep the order of Parameter, since the index found here selects the slot in given and
// values.
static const char* const kParameterNames[kParameters] = {"path", "charset", "source", "unmappable"};

}  // namespace

bool parsePageRequest(const std::string& query, PageRequest& out, std::string& error) {
  // Kept apart from the values so that an empty value still counts as given: "path=&path=/a" is
  // refused as a repeat.
  bool given[kParameters] = {};
  std::string values[kParameters] = {"", "utf-8", kSourceNames[0], kUnmappableNames[0]};
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) {
      end = query.size();
    }
    std::string pair = query.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) {
      continue;
    }
    std::size_t equals = pair.find('=');
    // Without '=' the whole pair is the name and its value is empty. The name is not decoded, so
    // an escaped spelling of "path" counts as unknown.
    std::string name = pair.substr(0, equals);
    std::string value;
    // Decoding comes before the name is looked up, so a malformed escape is refused even in a
    // parameter that would be ignored.
    if (!percentDecode(equals == std::string::npos ? "" : pair.substr(equals + 1), value)) {
      error = "malformed escape in the query string";
      return false;
    }
    const int parameter = indexOf(name, kParameterNames);
    if (parameter < 0) {
      continue;
    }
    if (given[parameter]) {
      error = name + " given twice";
      return false;
    }
    given[parameter] = true;
    values[parameter] = value;
  }
  if (!given[kPath]) {
    error = "path is missing";
    return false;
  }
  // From here on `out` is filled field by field, so after a false return it may hold a refused
  // path or a mix of old and new values.
  out.path = values[kPath];
  if (!validPath(out.path)) {
    error = "path must be an absolute path of letters, digits and - . _ ~ /";
    return false;
  }
  if (!knownCharset(values[kCharset], out.charset)) {
    error = "unknown charset; charset is one of " + charsetNames();
    return false;
  }
  const int source = indexOf(values[kSource], kSourceNames);
  if (source < 0) {
    error = "unknown source; source is " + listOf(kSourceNames);
    return false;
  }
  // The cast needs kSourceNames in the order of PageSource: "ansi" 0, "utf-8" 1.
  out.source = static_cast<PageSource>(source);
  const int unmappable = indexOf(values[kUnmappable], kUnmappableNames);
  if (unmappable < 0) {
    error = "unknown unmappable; unmappable is " + listOf(kUnmappableNames);
    return false;
  }
  out.characterReferences = unmappable == 1;
  return true;
}

std::string pageQuery(const PageRequest& request) {
  return "path=" + request.path + "&charset=" + request.charset +
         "&source=" + kSourceNames[static_cast<int>(request.source)] +
         "&unmappable=" + kUnmappableNames[request.characterReferences ? 1 : 0];
}

}  // namespace example
