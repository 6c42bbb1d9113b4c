// fetch_fixture.h - an install folder of the product for fetch tests: the
// registry's "Local_Path" pointing at a new folder, a double of webfetch.dll
// in its Web\service\ folder, and calls of nox::httpAccess with owned,
// writable argument texts.
#ifndef NOX_TESTS_SUPPORT_FETCH_FIXTURE_H
#define NOX_TESTS_SUPPORT_FETCH_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "support/webfetch_double.h"

namespace nox::testing {

// Library files built beside the test programs.
extern const char kRecordingDouble[];  // the double with "Get" and its controls
extern const char kDoubleWithoutGet[];

// The arguments of one nox::httpAccess call; texts are copied into writable
// buffers for the call. A null text is passed as null.
struct FetchArguments {
  const char* host = "srv01";
  int port = 8080;
  const char* path = "/index.html";
  int extraOn = 0;
  const char* extraText = "proxy.example";
  int extraNumber = 3128;
  const char* textC = nullptr;
  const char* textD = nullptr;
  int reserved = 0;
  int extraFlag = 0;
};

struct FetchOutcome {
  int result = 0;
  bool responseNull = true;
  std::string response;            // the buffer up to its first zero byte
  std::vector<unsigned char> raw;  // the first `rawLength` bytes of the buffer
};

// Calls nox::httpAccess and releases the response with httpAccess_free. When
// `rawLength` is given, that many bytes of the response buffer are kept too.
FetchOutcome fetch(const FetchArguments& arguments, std::size_t rawLength = 0);

// One install folder. Registers itself as the install folder on creation;
// removes the folder and unregisters on destruction.
class InstallFolder {
 public:
  // `libraryFile`: a file of the build folder to install as
  // Web\service\webfetch.dll, or empty for none.
  InstallFolder(const std::string& name, const std::string& libraryFile);
  ~InstallFolder();
  InstallFolder(const InstallFolder&) = delete;
  InstallFolder& operator=(const InstallFolder&) = delete;

  const std::string& folder() const { return folder_; }  // no trailing separator
  std::string serviceFolder() const { return folder_ + "\\Web\\service"; }
  std::string libraryPath() const { return serviceFolder() + "\\webfetch.dll"; }
  std::string tempFolder() const { return folder_ + "\\Temp"; }
  // The entries of Temp\ (names only).
  std::vector<std::string> tempEntries() const;

  // Sets "Local_Path" to the folder, or to `text`.
  void registerFolder() const;
  void registerFolderAs(const std::string& text) const;

 private:
  std::string folder_;
};

// The recording double, loaded by the test itself from an install folder so
// that its state outlives the fetch's own load and unload.
class HeldDouble {
 public:
  explicit HeldDouble(const std::string& libraryPath);
  ~HeldDouble();
  HeldDouble(const HeldDouble&) = delete;
  HeldDouble& operator=(const HeldDouble&) = delete;

  bool ready() const { return script_ != nullptr && count_ != nullptr && lastCall_ != nullptr; }
  void script(std::int32_t returned, const std::string& body = std::string(),
              int mode = WEBFETCH_BODY_SCRIPTED) const;
  int calls() const;
  // The last call of "Get"; false when there was none.
  bool lastCall(WebfetchDoubleCall& out) const;

 private:
  platform::LibraryHandle handle_ = nullptr;
  WebfetchDoubleScriptFunction script_ = nullptr;
  WebfetchDoubleCountFunction count_ = nullptr;
  WebfetchDoubleLastCallFunction lastCall_ = nullptr;
};

// The registry's debug switch: a 4-byte value, or none.
void setDebugSwitch(std::uint32_t value);
void clearDebugSwitch();

// The files of `entries` whose names end in `suffix`.
std::vector<std::string> withSuffix(const std::vector<std::string>& entries,
                                    const std::string& suffix);

}  // namespace nox::testing

#endif  // NOX_TESTS_SUPPORT_FETCH_FIXTURE_H
