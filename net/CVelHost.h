// CVelHost.h - the host holder: one host given as text (a name, an IPv4
// literal, or an IPv6 literal with or without square brackets, perhaps
// followed by a port), normalised once at construction, and the adapter
// records that its resolve operation finds for it.
#ifndef NOX_NET_CVELHOST_H
#define NOX_NET_CVELHOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "net/CNetAdapter.h"

namespace nox {

class CVelHost {
 public:
  // Normalises `text` (normaliseHostText, host_text.h): a bracketed IPv6
  // literal loses its brackets and whatever follows the closing one (a port,
  // for instance); every other text is kept whole. Makes no lookup and checks nothing; the
  // only failure is std::bad_alloc.
  explicit CVelHost(const std::string& text);

  // Looks hostText up through the platform's resolver and rebuilds adapters
  // from the answer: one adapter record whose addressList2 holds one address
  // record per entry of the platform's result, in its order, each with port 0
  // and otherwise the record defaults. A failed lookup (any text the platform
  // refuses, also a name with a port kept whole) leaves adapters empty; so
  // does an allocation failure, which leaves as std::bad_alloc. Returns 0 in
  // every other case. On Windows the process must have started the socket
  // layer (WSAStartup), or every lookup fails. Blocks for as long as the
  // lookup takes.
  //
  // First slot of the virtual table, ahead of the destructor. Nothing in this
  // library calls resolve; the holder's users call it through the table, with
  // code built against this slot order, so resolve stays first and a new
  // virtual function may only come after the destructor.
  virtual std::int32_t resolve();

  // Destroys the adapter records, then the host text.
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

  // The records of the last resolve; empty after construction and after a
  // failed lookup.
  const std::vector<CNetAdapter>& getAdapters() const { return adapters; }

 private:
  std::string hostText;
  std::vector<CNetAdapter> adapters;
};

}  // namespace nox

#endif  // NOX_NET_CVELHOST_H
