// cgi_HTTPAccess.cpp - nox::httpAccess and nox::httpAccess_free: the C++
// entry of the fetch (fetch_core.cpp), which hands out the body alone.
#include "http/cgi_HTTPAccess.h"

#include "http/fetch_core.h"
#include "platform/heap.h"

namespace nox {

int httpAccess(char* host, int port, char* path, int extraOn, char* extraText, int extraNumber,
               char* textC, char* textD, int /*reserved*/, char*& response, int extraFlag) {
  response = nullptr;
  const FetchCall call{host, port, path, extraOn, extraText, extraNumber, textC, textD, extraFlag};
  FetchReport report;
  fetchOnce(call, report);
  response = report.body;
  return report.result;
}

void httpAccess_free(void* buffer) { platform::heapRelease(buffer); }

}  // namespace nox
