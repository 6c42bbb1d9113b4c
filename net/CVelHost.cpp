// CVelHost.cpp - normalising host texts and their URL form.
#include "net/CVelHost.h"

namespace nox {

namespace {

// Where the first "[", the first "]" and the first ":" of a host text stand
// (std::string::npos where one is missing).
struct HostMarks {
  std::string::size_type open;
  std::string::size_type close;
  std::string::size_type colon;

  explicit HostMarks(const std::string& text)
      : open(text.find('[')), close(text.find(']')), colon(text.find(':')) {}

  bool hasOpen() const { return open != std::string::npos; }
  bool hasClose() const { return close != std::string::npos; }
  bool hasColon() const { return colon != std::string::npos; }
};

// "[literal]:port" -> "literal". The count between the brackets is unsigned
// and substr cuts it at the end of the text, so a "]" that stands before the
// first "[" makes everything after the "[" the host ("a]b[c:d" -> "c:d").
std::string normaliseHostText(const std::string& text) {
  const HostMarks marks(text);
  if (marks.hasOpen() && marks.hasClose() && marks.hasColon()) {
    return text.substr(marks.open + 1, marks.close - marks.open - 1);
  }
  return text;
}

}  // namespace

CVelHost::CVelHost(const std::string& text) : hostText(normaliseHostText(text)) {}

CVelHost::~CVelHost() = default;

std::string CVelHost::getUrlHost() const {
  // Any ":" marks an IPv6 literal; only whether the brackets occur counts,
  // not where they stand.
  const HostMarks marks(hostText);
  if (marks.hasColon() && !(marks.hasOpen() && marks.hasClose())) {
    return "[" + hostText + "]";
  }
  return hostText;
}

}  // namespace nox
