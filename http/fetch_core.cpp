// fetch_core.cpp - one HTTP request through the product's webfetch.dll,
// with the response handed back in a heap buffer: the fetch behind
// nox::httpAccess and nox_fetch.
#include "http/fetch_core.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "http/cgi_HTTPAccess.h"
#include "http/fetch_helpers.h"
#include "http/fetch_log.h"
#include "http/fetch_resources.h"
#include "log/logcl_Command.h"
#include "net/host_text.h"
#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/last_error.h"
#include "webfetch/abi.h"
#include "webfetch/host_syntax.h"

namespace nox {
namespace {

using webfetch::FetchRequest;


const char kServiceFolder[] = "Web\\service\\";
const char kTempFolder[] = "Temp\\";
const char kLibraryName[] = "webfetch.dll";
const char kTempPrefix[] = "htp";
// What FetchRequest::extraText points to when the extra values are off: the
// library expects a text there, never null.
const char kEmptyText[] = "";

// The install folder with `subFolder` joined below it, into `buffer`
// (platform::kMaxPath characters). Returns 1, or 0 when the folder cannot be
// read or the path would not fit. An empty "Local_Path" (or one of
// backslashes only) leaves the bare "\", the root of the current drive, which
// is no install folder either: joinPath refuses a folder of backslashes only.
int installSubFolder(char* buffer, const char* subFolder) {
  char folder[platform::kMaxPath];
  if (getInstallFolder(folder, static_cast<int>(platform::kMaxPath)) != 1) {
    return 0;
  }
  return joinPath(buffer, folder, subFolder);
}

// Copies `text` into a text field of the record. A null or empty text, and one
// that would not fit with its terminator, leave the field empty: the sibling
// never sees a cut text.
void copyTextField(char (&field)[webfetch::kTextField], const char* text) {
  field[0] = '\0';
  if (text == nullptr) {
    return;
  }
  std::size_t length = 0;
  while (length < webfetch::kTextField && text[length] != '\0') {
    ++length;
  }
  if (length == webfetch::kTextField) {
    return;
  }
  std::memcpy(field, text, length + 1);
}

void fillRequest(FetchRequest& request, const char* url, const FetchCall& call,
                 const char* outFile) {
  // Zero the whole record, padding included: the bytes after each text's
  // terminator carry nothing.
  std::memset(&request, 0, sizeof request);
  request.url = url;
  request.port = call.port;
  request.extraText = call.extraOn != 0 ? call.extraText : kEmptyText;
  request.extraNumber = call.extraOn != 0 ? call.extraNumber : 0;
  request.extraOn = call.extraOn != 0 ? 1 : 0;
  request.outFile = outFile;
  copyTextField(request.textC, call.textC);
  copyTextField(request.textD, call.textD);
  request.options = webfetch::kOptionsBase;
  if (call.extraOn != 0 && call.extraFlag != 0) {
    request.options |= webfetch::kOptionProxyAuth;
  }
}

// Reads the whole response file into a new buffer in `report.body`, followed
// by one zero byte. Returns kHttpAccessOk; kHttpAccessFileFailed when the
// file cannot be opened or the read ends before the file's length (the
// buffer is then released and the body null again: a cut response is no
// response); kHttpAccessNoMemory when its length cannot be taken or no buffer
// can be had. A failure names its step and the system's error.
int readResponse(const char* path, FetchReport& report) {
  std::FILE* file = platform::openFile(path, "rb");
  if (file == nullptr) {
    report.systemError = platform::lastErrorCode();
    report.step = FetchStep::openResponse;
    return kHttpAccessFileFailed;
  }
  int result = kHttpAccessNoMemory;
  report.step = FetchStep::readResponse;
  const long length = platform::fileLength(file);
  if (length >= 0 && static_cast<unsigned long>(length) < SIZE_MAX) {
    const std::size_t size = static_cast<std::size_t>(length);
    char* buffer = static_cast<char*>(platform::heapAllocate(size + 1));
    if (buffer == nullptr) {
      report.step = FetchStep::allocate;
    } else if (platform::readFile(file, buffer, size) == size) {
      buffer[size] = '\0';
      report.body = buffer;
      report.length = size;
      report.step = FetchStep::none;
      result = kHttpAccessOk;
    } else {
      platform::heapRelease(buffer);
      result = kHttpAccessFileFailed;
    }
  }
  platform::closeFile(file);
  return result;
}

// ":" and a port of 1 to 5 digits.
bool isPortSuffix(const std::string& text) {
  return text.size() >= 2 && text.size() <= 6 && text[0] == ':' &&
         text.find_first_not_of("0123456789", 1) == std::string::npos;
}

// Whether `text` names a host and nothing more: HOST, [HOST], HOST:PORT or
// [HOST]:PORT, HOST a DNS-style name, an IPv4 address or an IPv6 address,
// the syntax that webfetch connects to. An IPv6 address takes a port only
// in brackets; the brackets may also hold a name, which the host holder
// takes out ("[srv01]:80" gives "srv01").
bool isHostOnly(const std::string& text) {
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) {
      return false;
    }
    const std::string inner = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    return (rest.empty() || isPortSuffix(rest)) &&
           (webfetch::isIpv6Address(inner) || webfetch::isRegisteredName(inner));
  }
  if (webfetch::isIpv6Address(text)) {
    return true;
  }
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos && !isPortSuffix(text.substr(colon))) {
    return false;
  }
  return webfetch::isRegisteredName(text.substr(0, colon));
}

// The fetch itself; its result, with the report's other fields filled on
// the way.
int fetchInto(const FetchCall& call, FetchReport& report) {
  // A host text that is more than a host would change the URL's path,
  // query or authority ("127.0.0.1/admin?" or "127.0.0.1#"): refused, with
  // the code that webfetch gives a URL it cannot take, before anything is
  // created or loaded.
  const std::string hostText(call.host);
  if (!isHostOnly(hostText)) {
    report.step = FetchStep::host;
    return kHttpAccessBadUrl;
  }
  // The host holder's text rules, without the holder and its socket types.
  const std::string urlHost = urlHostForm(normaliseHostText(hostText));

  // Nothing is created or loaded until every path is known to be whole: a
  // missing install folder must not make the library load from the root of
  // the current drive, nor a cut path from somewhere else.
  char folder[platform::kMaxPath];
  char libraryPath[platform::kMaxPath];
  if (installSubFolder(folder, kServiceFolder) != 1 ||
      joinPath(libraryPath, folder, kLibraryName) != 1 ||
      installSubFolder(folder, kTempFolder) != 1) {
    report.step = FetchStep::installFolder;
    return kHttpAccessNoLibrary;
  }

  platform::createFolder(folder);  // an existing folder is fine
  char tempPath[platform::kMaxPath];
  if (!platform::createTempFile(folder, kTempPrefix, tempPath)) {
    report.systemError = platform::lastErrorCode();
    report.step = FetchStep::tempFile;
    return kHttpAccessFileFailed;
  }
  // Deleted on every way out; each way deletes it itself first, so that a
  // deletion the system refuses is tried once more by the owner.
  TemporaryFile tempFile(tempPath);

  LoadedLibrary library(platform::loadLibrary(libraryPath));
  if (!library) {
    const std::uint32_t error = platform::lastErrorCode();
    report.systemError = error;
    report.step = FetchStep::loadLibrary;
    debugLog(kFetchLogLevel, kFetchLogSource, kFetchLogLoadFailed, "%d - %s",
             static_cast<int>(error), libraryPath);
    tempFile.remove();
    return kHttpAccessNoLibrary;
  }
  const auto get = reinterpret_cast<webfetch::GetFunction*>(library.find(webfetch::kGetExport));
  if (get == nullptr) {
    const std::uint32_t error = platform::lastErrorCode();
    report.systemError = error;
    report.step = FetchStep::findExport;
    debugLog(kFetchLogLevel, kFetchLogSource, kFetchLogNoExport, "%d - 0x%08X - %s",
             static_cast<int>(error), library.handleBits(), libraryPath);
    library.unload();
    tempFile.remove();
    return kHttpAccessNoLibrary;
  }

  // "http://", two brackets around an IPv6 literal, the terminator.
  const std::size_t urlSize = std::strlen(call.host) + std::strlen(call.path) + 10;
  HeapBlock url(platform::heapAllocate(urlSize));
  if (!url) {
    report.step = FetchStep::allocate;
    library.unload();
    tempFile.remove();
    return kHttpAccessNoMemory;
  }

  // The host holder's text rules, without the holder and its socket types.
  std::snprintf(url.text(), urlSize, "http://%s%s", urlHost.c_str(), call.path);

  FetchRequest request{};  // fillRequest also zeroes the padding
  fillRequest(request, url.text(), call, tempFile.path());
  const std::int32_t returned = get(&request, 0, 0);
  report.called = true;
  report.returned = returned;
  debugLog(kFetchLogLevel, kFetchLogSource, kFetchLogReturned, "[webfetch:%s:%d] return=%d",
           call.host, call.port, static_cast<int>(returned));
  // Nothing of the library is used after the call.
  library.unload();

  int result = kHttpAccessOk;
  if (returned == webfetch::kStatusOk) {
    result = readResponse(tempFile.path(), report);
  } else {
    result = mapFetchResult(returned);
    report.step = FetchStep::webfetch;
  }
  url.release();
  backupHttpFile(tempFile.path(), call.host, call.port);
  tempFile.remove();
  return result;
}

}  // namespace

void fetchOnce(const FetchCall& call, FetchReport& report) {
  report = FetchReport();
  // A body read before an exception left the fetch is released on the way.
  ResponseBuffer body(report.body);
  report.result = fetchInto(call, report);
  if (report.result == kHttpAccessOk) {
    body.keep();
  } else {
    report.length = 0;
  }
}

}  // namespace nox
