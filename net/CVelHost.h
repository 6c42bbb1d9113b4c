// CVelHost.h - the host holder: one host given as text (a name, an IPv4
// literal, or an IPv6 literal with or without square brackets, perhaps
// followed by a port), normalised once at construction.
#ifndef NOX_NET_CVELHOST_H
#define NOX_NET_CVELHOST_H

#include <string>

namespace nox {

class CVelHost {
 public:
  // Normalises `text` (see CVelHost.cpp): a bracketed IPv6 literal loses its
  // brackets and whatever follows the closing one (a port, for instance);
  // every other text is kept whole. Makes no lookup and checks nothing; the
  // only failure is std::bad_alloc.
  explicit CVelHost(const std::string& text);
  virtual ~CVelHost();

  // Holders are never copied or assigned.
  CVelHost(const CVelHost&) = delete;
  CVelHost& operator=(const CVelHost&) = delete;

  // The host as it stands in a URL: a text with a ":" (taken as an IPv6
  // literal) that lacks either square bracket is put in brackets; any other
  // text comes back as it is. The holder is not changed.
  std::string getUrlHost() const;

  // The host text as the constructor normalised it.
  const std::string& getHostText() const { return hostText; }

 private:
  std::string hostText;
};

}  // namespace nox

#endif  // NOX_NET_CVELHOST_H
