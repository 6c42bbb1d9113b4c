// fetch_resources_test.cpp - the owners of what one fetch holds, where their
// clean-up meets a system that refuses it.
#include <gtest/gtest.h>

#include <string>

#include "http/fetch_resources.h"
#include "platform/files.h"
#include "platform/testing/test_platform.h"
#include "support/system_call_faults.h"

namespace nox {
namespace {

using platform::SystemCalls;

// The deletion runs while an exception leaves the fetch: it must not throw.
static_assert(noexcept(std::declval<TemporaryFile&>().remove()), "remove() throws nothing");

int g_deletions = 0;
bool countedDelete(const char* path) {
  ++g_deletions;
  return platform::systemCallDefaults.deleteFile(path);
}

TEST(TemporaryFileTest, RefusedDeletionLeavesTheFileForTheNextAttempt) {
  const std::string folder = testing::makeTestFolder("temporary-file");
  ASSERT_FALSE(folder.empty());
  char path[platform::kMaxPath];
  ASSERT_TRUE(platform::createTempFile(folder.c_str(), "htp", path));
  {
    TemporaryFile file(path);
    const testing::ScopedSystemCall<&SystemCalls::deleteFile> refuse(
        [](const char*) { return false; });
    file.remove();
    EXPECT_TRUE(platform::fileExists(path)) << "refused, yet gone";
  }
  // The refusal has gone with its scope: the destructor's attempt deletes it.
  EXPECT_FALSE(platform::fileExists(path));
  testing::removeFolderTree(folder);
}

TEST(TemporaryFileTest, DeletedFileIsNotDeletedAgain) {
  const std::string folder = testing::makeTestFolder("temporary-file-once");
  ASSERT_FALSE(folder.empty());
  char path[platform::kMaxPath];
  ASSERT_TRUE(platform::createTempFile(folder.c_str(), "htp", path));
  g_deletions = 0;
  {
    const testing::ScopedSystemCall<&SystemCalls::deleteFile> count(&countedDelete);
    TemporaryFile file(path);
    file.remove();
    EXPECT_FALSE(platform::fileExists(path));
  }
  EXPECT_EQ(g_deletions, 1);
  testing::removeFolderTree(folder);
}

}  // namespace
}  // namespace nox
