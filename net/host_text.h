// host_text.h - a host given as text, normalised, and its form in a URL: the
// host holder's text rules (CVelHost) for callers that need only the text,
// such as the fetch building its URL, without the holder's socket types.
// Header-only: the rules are a few lines, and every program that takes the
// holder's source alone gets them with it.
#ifndef NOX_NET_HOST_TEXT_H
#define NOX_NET_HOST_TEXT_H

#include <string>

namespace nox {

namespace hostText {

// Where the first "[", the first "]" and the first ":" of a host text stand
// (std::string::npos where one is missing).
struct Marks {
  std::string::size_type open;
  std::string::size_type close;
  std::string::size_type colon;

  explicit Marks(const std::string& text)
      : open(text.find('[')), close(text.find(']')), colon(text.find(':')) {}

  bool hasOpen() const { return open != std::string::npos; }
  bool hasClose() const { return close != std::string::npos; }
  bool hasColon() const { return colon != std::string::npos; }
};

}  // namespace hostText

// "[literal]:port" -> "literal": a text with "[", "]" and ":" keeps what
// stands between the brackets; every other text is kept whole. The count
// between the brackets is unsigned and substr cuts it at the end of the text,
// so a "]" that stands before the first "[" makes everything after the "["
// the host ("a]b[c:d" -> "c:d"). Makes no lookup and checks nothing.
inline std::string normaliseHostText(const std::string& text) {
  const hostText::Marks marks(text);
  if (marks.hasOpen() && marks.hasClose() && marks.hasColon()) {
    return text.substr(marks.open + 1, marks.close - marks.open - 1);
  }
  return text;
}

// The URL host form of a normalised host text: a text with a ":" (taken as an
// IPv6 literal) that lacks either square bracket is put in brackets; any
// other text comes back as it is. Only whether the brackets occur counts,
// not where they stand.
inline std::string urlHostForm(const std::string& normalised) {
  const hostText::Marks marks(normalised);
  if (marks.hasColon() && !(marks.hasOpen() && marks.hasClose())) {
    return "[" + normalised + "]";
  }
  return normalised;
}

}  // namespace nox

#endif  // NOX_NET_HOST_TEXT_H
