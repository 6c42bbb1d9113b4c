// webfetch.dll when allocations fail, one point after another: inside the
// callbacks that libcurl makes, and everywhere else in one Get. Every such
// call ends with kStackUnavailable, no exception leaves a callback into
// libcurl's frames, and libcurl gets back every block it allocated (an
// exception unwinding through curl_easy_perform skips its clean-up).
//
// This program links the failing operator new so that allocations fail on
// demand, and gives libcurl allocators that count its blocks; it holds no
// other suite for that reason. POSIX only: webfetch.dll for Windows carries a
// C++ runtime of its own, whose operator new no program can replace.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "support/failing_new/failing_new.h"
#include "webfetch.h"
#include "webfetch/abi.h"

namespace {

// How operator new behaves.
enum class Mode { off, count, failOne, failFromThereOn };
std::atomic<Mode> g_mode{Mode::off};
std::atomic<long> g_allocations{0};   // counted while Mode::count
std::atomic<long> g_untilFailure{0};  // failing: the allocation that fails first

// The failing operator new's verdict.
bool byMode(std::size_t) {
  switch (g_mode.load()) {
    case Mode::off:
      return false;
    case Mode::count:
      ++g_allocations;
      return false;
    case Mode::failOne:
      return g_untilFailure.fetch_sub(1) == 1;
    case Mode::failFromThereOn:
      return g_untilFailure.fetch_sub(1) <= 1;
  }
  return false;
}
[[maybe_unused]] const bool kVerdictInPlace = (nox::testing::setAllocationVerdict(&byMode), true);

// libcurl's blocks that are still allocated.
std::atomic<long> g_curlBlocks{0};

void* curlMalloc(std::size_t size) {
  void* block = std::malloc(size);
  g_curlBlocks += block != nullptr;
  return block;
}
void curlFree(void* block) {
  g_curlBlocks -= block != nullptr;
  std::free(block);
}
void* curlRealloc(void* block, std::size_t size) {
  void* moved = std::realloc(block, size);
  g_curlBlocks += (block == nullptr && moved != nullptr);
  return moved;
}
char* curlStrdup(const char* text) {
  char* copy = strdup(text);
  g_curlBlocks += copy != nullptr;
  return copy;
}
void* curlCalloc(std::size_t count, std::size_t size) {
  void* block = std::calloc(count, size);
  g_curlBlocks += block != nullptr;
  return block;
}

class CurlAllocators : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(curl_global_init_mem(CURL_GLOBAL_DEFAULT, curlMalloc, curlFree, curlRealloc,
                                   curlStrdup, curlCalloc),
              CURLE_OK);
  }
  void TearDown() override { curl_global_cleanup(); }
};
const ::testing::Environment* const kCurlAllocators =
    ::testing::AddGlobalTestEnvironment(new CurlAllocators);

}  // namespace

namespace {

namespace fs = std::filesystem;

class WebfetchAllocFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* port = std::getenv("NOX_TEST_HTTP_PORT");
    ASSERT_NE(port, nullptr) << "run through tests/support/http_test_server.py";
    const char* data = std::getenv("NOX_TEST_DATA");
    fs::path folder = fs::path(data ? data : "testdata-webfetch") / "alloc-failure";
    fs::create_directories(folder);
    outPath = (folder / "response.tmp").string();
    std::ofstream(outPath, std::ios::binary).close();
    // A redirect whose Location the header callback has to keep on the heap,
    // then the page it leads to: both callbacks, and the redirect's checks.
    url = "http://127.0.0.1/redirect-long";
    std::memset(&record, 0, sizeof record);
    record.url = url.c_str();
    record.port = std::atoi(port);
    record.extraText = "";
    record.outFile = outPath.c_str();
    record.options = webfetch::kOptionsBase;
  }

  std::int32_t getWith(Mode mode, long n) {
    g_untilFailure = n;
    g_mode = mode;
    std::int32_t result = Get(&record, 0, 0);
    g_mode = Mode::off;
    return result;
  }

  std::string url, outPath;
  webfetch::FetchRequest record;
};

TEST_F(WebfetchAllocFailure, EveryFailedAllocationEndsTheCallWithItsCode) {
  ASSERT_EQ(getWith(Mode::off, 0), 200);  // libcurl's one-time set-up done
  const long curlBlocks = g_curlBlocks.load();
  g_allocations = 0;
  ASSERT_EQ(getWith(Mode::count, 0), 200);
  const long points = g_allocations.load();
  ASSERT_GT(points, 0);
  EXPECT_EQ(g_curlBlocks.load(), curlBlocks);

  for (Mode mode : {Mode::failOne, Mode::failFromThereOn}) {
    for (long n = 1; n <= points; ++n) {
      SCOPED_TRACE(testing::Message()
                   << (mode == Mode::failOne ? "only " : "from ") << n << " of " << points);
      EXPECT_EQ(getWith(mode, n), webfetch::kStackUnavailable);
      EXPECT_EQ(g_curlBlocks.load(), curlBlocks) << "libcurl's blocks lost";
    }
  }
  // And nothing is left broken for the next call.
  EXPECT_EQ(getWith(Mode::off, 0), 200);
}

}  // namespace
