// The whole fetch: nox::httpAccess loading the real webfetch.dll from an
// install folder and fetching from the local peers of http_test_server.py.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "http/fetch_helpers.h"
#include "platform/testing/library_probe.h"
#include "platform/testing/test_platform.h"
#include "support/fetch_fixture.h"
#include "support/system_call_faults.h"

namespace {

using nox::testing::FetchArguments;
using nox::testing::FetchOutcome;
using nox::testing::InstallFolder;

// One install folder for the whole program. The real webfetch.dll stays
// loaded from its first call to the end of the process, and Windows does not
// delete the file of a loaded library: the folder is left behind there, and
// the next run of this program removes it.
const char kInstallName[] = "webfetch-e2e";
InstallFolder* g_install = nullptr;

class InstallEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
#if defined(_WIN32)
    removeEarlierRunsFolders();
#endif
    g_install = new InstallFolder(kInstallName, "webfetch.dll");
  }
  void TearDown() override {
#if defined(_WIN32)
    nox::testing::deleteRegistryValue(nox::kInformationKey, nox::kLocalPathValue);
#else
    delete g_install;
#endif
    g_install = nullptr;
  }

 private:
  // The folders of earlier runs lie beside a new one of the same name
  // (Windows only: on POSIX each run removes its own, and the temporary
  // folder is shared with runs of other trees on the machine, whose live
  // folders a sweep would take away in mid-test).
  static void removeEarlierRunsFolders() {
    const std::string probe = nox::testing::makeTestFolder(kInstallName);
    const std::string parent = probe.substr(0, probe.find_last_of("\\/"));
    const std::string prefix = "nox-" + std::string(kInstallName) + "-";
    for (const std::string& name : nox::testing::listFolder(parent)) {
      if (name.compare(0, prefix.size(), prefix) == 0) {
        nox::testing::removeFolderTree(parent + probe[parent.size()] + name);
      }
    }
  }
};
const ::testing::Environment* const kInstallEnvironment =
    ::testing::AddGlobalTestEnvironment(new InstallEnvironment);

int portFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : 0;
}

class FetchEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(httpPort, 0) << "run through http_test_server.py"; }

  FetchArguments direct(const char* path, int port) const {
    FetchArguments a;
    a.host = "127.0.0.1";
    a.port = port;
    a.path = path;
    return a;
  }

  FetchArguments viaProxy(const char* path, const char* password, int extraFlag) const {
    FetchArguments a = direct(path, httpPort);
    a.extraOn = 1;
    a.extraText = "127.0.0.01";  // spelled unlike the server, for Wine's WinHTTP
    a.extraNumber = proxyPort;
    a.textC = "proxyuser";
    a.textD = password;
    a.extraFlag = extraFlag;
    return a;
  }

  const int httpPort = portFromEnvironment("NOX_TEST_HTTP_PORT");
  const int proxyPort = portFromEnvironment("NOX_TEST_PROXY_PORT");
  const int silentPort = portFromEnvironment("NOX_TEST_SILENT_PORT");
  const int closedPort = portFromEnvironment("NOX_TEST_CLOSED_PORT");
  InstallFolder& install = *g_install;
};

TEST_F(FetchEndToEnd, MapsEveryOutcomeAndLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    FetchArguments arguments;
    int result;
    std::string response;
  };
  const Case cases[] = {
      {"200", direct("/ok", httpPort), 1, "hello from the origin\n"},
      {"200 empty", direct("/empty", httpPort), 1, ""},
      {"404", direct("/nothing-here", httpPort), -11, ""},
      {"500", direct("/error500", httpPort), -6, ""},
      {"proxy, challenge answered", viaProxy("/ok", "proxy-secret", 1), 1,
       "hello from the origin\n"},
      {"proxy, 407 not answered", viaProxy("/ok", "proxy-secret", 0), -10, ""},
      {"proxy, wrong password", viaProxy("/ok", "wrong", 1), -10, ""},
      {"no server on the port", direct("/ok", closedPort), -5, ""},
      {"server never answers", direct("/ok", silentPort), -7, ""},
      {"space in the path", direct("/a b", httpPort), -3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FetchOutcome outcome = nox::testing::fetch(c.arguments);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.responseNull, c.result != 1);
    EXPECT_EQ(outcome.response, c.response);
    EXPECT_TRUE(install.tempEntries().empty());
  }
}

// What reaches a recording origin: a host argument that is only a host
// sends the path given; one with a character that would end the host ("/",
// "?", "#", "@", "\", a space or a control) is refused with -3, and no
// request reaches the origin at all.
TEST_F(FetchEndToEnd, OnlyTheHostGivenReachesTheOrigin) {
  const auto seen = [&] {
    const FetchOutcome outcome = nox::testing::fetch(direct("/seen", httpPort));
    EXPECT_EQ(outcome.result, 1);
    return outcome.response;
  };
  const FetchOutcome echo = nox::testing::fetch(direct("/echo?q=1", httpPort));
  ASSERT_EQ(echo.result, 1);
  EXPECT_EQ(echo.response.compare(0, 23, "GET /echo?q=1 HTTP/1.1\n"), 0) << echo.response;

  const std::string before = seen();
  const std::string hosts[] = {"127.0.0.1/admin?", "127.0.0.1#",   "127.0.0.1?x=",
                               "user@127.0.0.1",   "127.0.0.1\\x", "127.0.0.1\r\nX-Injected: 1",
                               "127.0.0.1 ",       "/127.0.0.1",   "127.0.0.1\t",
                               "127.0.0.1:80/x",   "127.0.0.1%2f", "[::1]/x"};
  for (const std::string& host : hosts) {
    FetchArguments arguments = direct("/echo", httpPort);
    arguments.host = host.c_str();
    EXPECT_EQ(nox::testing::fetch(arguments).result, -3) << ::testing::PrintToString(host);
  }
  const std::string after = seen();
  // Only the second look itself arrived in between.
  EXPECT_EQ(after, before + "GET /seen HTTP/1.1\n");
}

// The fetch's loads and frees, counted where it makes them: at the call
// table's loadLibrary and unloadLibrary (every handle that a counted load
// gave, and the frees of those handles).
std::atomic<int> g_loads{0};
std::atomic<int> g_frees{0};
std::atomic<nox::platform::LibraryHandle> g_lastLoaded{nullptr};

nox::platform::LibraryHandle countedLoad(const char* path) {
  nox::platform::LibraryHandle handle = nox::platform::systemCallDefaults.loadLibrary(path);
  if (handle != nullptr) {
    ++g_loads;
    g_lastLoaded = handle;
  }
  return handle;
}

void countedUnload(nox::platform::LibraryHandle handle) {
  if (handle != nullptr && handle == g_lastLoaded.load()) {
    ++g_frees;
  }
  nox::platform::systemCallDefaults.unloadLibrary(handle);
}

TEST_F(FetchEndToEnd, EachLoadIsMatchedByAFreeAndTheLibraryStaysResident) {
  g_loads = 0;
  g_frees = 0;
  {
    nox::testing::ScopedSystemCall<&nox::platform::SystemCalls::loadLibrary> load(&countedLoad);
    nox::testing::ScopedSystemCall<&nox::platform::SystemCalls::unloadLibrary> unload(
        &countedUnload);
    const FetchArguments calls[] = {direct("/ok", httpPort), direct("/nothing-here", httpPort),
                                    direct("/ok", closedPort)};
    for (const FetchArguments& arguments : calls) {
      nox::testing::fetch(arguments);
    }
  }
  EXPECT_EQ(g_loads.load(), 3);
  EXPECT_EQ(g_frees.load(), g_loads.load());
  // The fetch's last free did not unload it: webfetch.dll pins itself on
  // its first call (Windows), or is linked not to be unloaded (POSIX).
  EXPECT_TRUE(nox::testing::isLibraryLoaded(install.libraryPath()));
}

}  // namespace
