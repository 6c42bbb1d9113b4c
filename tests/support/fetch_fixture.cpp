// fetch_fixture.cpp - see fetch_fixture.h.
#include "support/fetch_fixture.h"

#include <cstring>

#include "http/cgi_HTTPAccess.h"
#include "http/fetch_helpers.h"
#include "platform/files.h"
#include "platform/testing/test_platform.h"

namespace nox::testing {

// Sets up what a fetch test needs, runs the fetch and reads back what happened. InstallFolder
// comes first, as it puts the library in place and points the registry at the folder; HeldDouble
// can then load that same file, be scripted before fetch() and be asked about the call afterwards.
// The registry values are shared by the whole process, so tests using them must not overlap.
const char kRecordingDouble[] = "webfetch_double.dll";
const char kDoubleWithoutGet[] = "webfetch_noget.dll";

namespace {

// A writable copy of a text for the char* parameters, or none for null.
class TextArgument {
 public:
  explicit TextArgument(const char* text) : null_(text == nullptr) {
    // The copy includes the closing zero, so an empty text still gives a valid one-byte buffer and
    // stays distinct from null.
    if (text != nullptr) {
      buffer_.assign(text, text + std::strlen(text) + 1);
    }
  }
  char* get() { return null_ ? nullptr : buffer_.data(); }

 private:
  bool null_;
  std::vector<char> buffer_;
};

// The doubles are built beside the test programs.
std::string buildFile(const std::string& name) { return programFolder() + "\\" + name; }

}  // namespace

FetchOutcome fetch(const FetchArguments& a, std::size_t rawLength) {
  TextArgument host(a.host), path(a.path), extraText(a.extraText), textC(a.textC), textD(a.textD);
  // Starts as a non-null address that is no response, so a call that leaves it alone cannot pass
  // for one that set it to null.
  char* response = reinterpret_cast<char*>(&response);  // must be reset by the call
  FetchOutcome outcome;
  outcome.result =
      httpAccess(host.get(), a.port, path.get(), a.extraOn, extraText.get(), a.extraNumber,
                 textC.get(), textD.get(), a.reserved, response, a.extraFlag);
  outcome.responseNull = response == nullptr;
  if (response != nullptr) {
    outcome.response = response;
    // Reads past the first zero byte without a length check; the caller must not ask for more
    // bytes than the buffer holds.
    outcome.raw.assign(response, response + rawLength);
  }
  httpAccess_free(response);
  return outcome;
}

InstallFolder::InstallFolder(const std::string& name, const std::string& libraryFile)
    : folder_(makeTestFolder(name)) {
  platform::createFolder((folder_ + "\\Web").c_str());
  platform::createFolder(serviceFolder().c_str());
  if (!libraryFile.empty()) {
    platform::copyFileReplacing(buildFile(libraryFile).c_str(), libraryPath().c_str());
  }
  // Registered last, once the folders and the library have been put in place.
  registerFolder();
}

InstallFolder::~InstallFolder() {
  // Deletes the value whatever it now holds, so destroying one InstallFolder also unregisters
  // another that is still alive.
  deleteRegistryValue(kInformationKey, kLocalPathValue);
  removeFolderTree(folder_);
}

std::vector<std::string> InstallFolder::tempEntries() const { return listFolder(tempFolder()); }

void InstallFolder::registerFolder() const { registerFolderAs(folder_); }

void InstallFolder::registerFolderAs(const std::string& text) const {
  setRegistryString(kInformationKey, kLocalPathValue, text);
}

HeldDouble::HeldDouble(const std::string& libraryPath)
    : handle_(platform::loadLibrary(libraryPath.c_str())) {
  if (handle_ == nullptr) {
    // All three function pointers stay null, so ready() is false. Check it before script(),
    // calls() or lastCall(), which call through them unchecked.
    return;
  }
  script_ = reinterpret_cast<WebfetchDoubleScriptFunction>(
      platform::findLibrarySymbol(handle_, "webfetchDoubleScript"));
  count_ = reinterpret_cast<WebfetchDoubleCountFunction>(
      platform::findLibrarySymbol(handle_, "webfetchDoubleCount"));
  lastCall_ = reinterpret_cast<WebfetchDoubleLastCallFunction>(
      platform::findLibrarySymbol(handle_, "webfetchDoubleLastCall"));
}

HeldDouble::~HeldDouble() { platform::unloadLibrary(handle_); }

void HeldDouble::script(std::int32_t returned, const std::string& body, int mode) const {
  // The length goes along with the data, so a body may contain zero bytes.
  script_(returned, body.data(), body.size(), mode);
}

int HeldDouble::calls() const { return count_(); }

bool HeldDouble::lastCall(WebfetchDoubleCall& out) const { return lastCall_(&out) > 0; }

void setDebugSwitch(std::uint32_t value) {
  setRegistryDword(kSurgeNotifierKey, kDebugValue, value);
}

void clearDebugSwitch() { deleteRegistryValue(kSurgeNotifierKey, kDebugValue); }

std::vector<std::string> withSuffix(const std::vector<std::string>& entries,
                                    const std::string& suffix) {
  std::vector<std::string> found;
  for (const std::string& entry : entries) {
    // The size test must come first, or the subtraction would wrap around for a short name. For
    // "a.txt" and ".txt" the comparison starts at 5 - 4 = 1. An empty suffix matches every entry.
    if (entry.size() >= suffix.size() &&
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found.push_back(entry);
    }
  }
  return found;
}

}  // namespace nox::testing
