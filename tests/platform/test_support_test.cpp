// The test-support layer that other suites stand on: child processes (exit
// codes, output capture, argument quoting, inherited environment, stopping)
// and test folders.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/test_platform.h"

namespace {

using namespace nox::testing;

// Waits (up to 20 s) until the file holds `text`: a child is ready once it
// has written what it writes on start.
bool waitForText(const std::string& path, const std::string& text) {
  // 2000 rounds of 10 ms make up the 20 s; the time spent reading comes on top.
  for (int i = 0; i < 2000; ++i) {
    if (readFileBytes(path).find(text) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Gives each test its own folder for child output, and fails the test if that folder cannot be
// removed at the end.
class TestSupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = makeTestFolder("support");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override { EXPECT_TRUE(removeFolderTree(folder_)); }

  std::string child() const { return programFolder() + "\\nox_test_child"; }
  std::string output() const { return folder_ + "\\out.txt"; }
  // The child's output with line ends made uniform.
  std::string captured() const {
    // Windows text output ends lines with \r\n, so every \r is dropped and one expected text
    // serves all platforms. An argument holding \r could not be checked this way.
    std::string text = readFileBytes(output());
    std::string plain;
    for (char c : text) {
      if (c != '\r') {
        plain += c;
      }
    }
    return plain;
  }

  std::string folder_;
};

TEST_F(TestSupportTest, ExitCodeComesBack) {
  ChildProcess process = startProcess(child(), {"exit", "7"});
  ASSERT_NE(process.handle, 0u);
  EXPECT_NE(process.id, 0u);
  EXPECT_EQ(waitProcess(process, 30000), 7);
  // A wait that sees the child end sets the handle to 0; one that times out returns -1 and leaves
  // it set.
  EXPECT_EQ(process.handle, 0u);
}

TEST_F(TestSupportTest, ArgumentsArriveUnchanged) {
  // Each text strains the quoting in its own way: a space, an inner quote, a final backslash that
  // could swallow a closing quote, backslashes ahead of quoted text, and an empty argument that
  // must not vanish.
  const std::vector<std::string> arguments = {
      "args", "plain", "with space", "quote\"inside", "trailing\\", "back\\\\slash \"q\"", ""};
  ChildProcess process = startProcess(child(), arguments, output());
  ASSERT_NE(process.handle, 0u);
  ASSERT_EQ(waitProcess(process, 30000), 0);
  std::string expected;
  // Starts at 1 because "args" is the child's command and is not printed. The empty last argument
  // still adds a line of its own.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    expected += arguments[i] + "\n";
  }
  EXPECT_EQ(captured(), expected);
}

TEST_F(TestSupportTest, ChildInheritsEnvironment) {
  setEnvironment("NOX_CHILD_SETTING", "from parent");
  EXPECT_EQ(getEnvironment("NOX_CHILD_SETTING"), "from parent");
  ChildProcess process = startProcess(child(), {"env", "NOX_CHILD_SETTING"}, output());
  ASSERT_EQ(waitProcess(process, 30000), 0);
  EXPECT_EQ(captured(), "from parent\n");

  // Setting an empty text removes the variable: the child prints "(unset)" only when getenv
  // returns null, and would print a blank line for an empty value.
  setEnvironment("NOX_CHILD_SETTING", "");
  EXPECT_EQ(getEnvironment("NOX_CHILD_SETTING"), "");
  process = startProcess(child(), {"env", "NOX_CHILD_SETTING"}, output());
  ASSERT_EQ(waitProcess(process, 30000), 0);
  EXPECT_EQ(captured(), "(unset)\n");
}

TEST_F(TestSupportTest, WaitTimesOutAndStopEndsTheChild) {
  ChildProcess process = startProcess(child(), {"wait"}, output());
  ASSERT_NE(process.handle, 0u);
  // The child waits for about 60 s by itself, so 50 ms must run out first.
  EXPECT_EQ(waitProcess(process, 50), -1);
  // The child prints this after installing its handlers. A stop sent earlier could meet the
  // default action and end it with a code other than 3.
  ASSERT_TRUE(waitForText(output(), "waiting"));
  EXPECT_NE(process.handle, 0u);
  // The child sees the stop request (Ctrl-C / SIGTERM) and ends itself with
  // its own code, well within the grace time.
  EXPECT_EQ(stopProcess(process, 20000), 3);
  EXPECT_EQ(process.handle, 0u);
  EXPECT_EQ(captured(), "waiting\n");
}

TEST_F(TestSupportTest, StopEndsAChildThatIgnoresTheRequest) {
  ChildProcess process = startProcess(child(), {"ignore"}, output());
  ASSERT_NE(process.handle, 0u);
  // No wait for "waiting" here: whether the request comes before or after the child starts
  // ignoring it, the child must be ended. Its own exit would come only after about 60 s, far
  // beyond the 200 ms grace.
  const int code = stopProcess(process, 200);
  EXPECT_NE(code, -1);
  EXPECT_NE(code, 0);
  EXPECT_EQ(process.handle, 0u);
}

TEST_F(TestSupportTest, StopReachesOnlyThatChild) {
  ChildProcess first = startProcess(child(), {"wait"}, folder_ + "\\first.txt");
  ChildProcess second = startProcess(child(), {"wait"}, folder_ + "\\second.txt");
  ASSERT_NE(first.handle, 0u);
  ASSERT_NE(second.handle, 0u);
  // Both are ready for the request once they have said so.
  ASSERT_TRUE(waitForText(folder_ + "\\first.txt", "waiting"));
  ASSERT_TRUE(waitForText(folder_ + "\\second.txt", "waiting"));
  EXPECT_EQ(stopProcess(first, 20000), 3);
  // A timeout here means the second child is still running after the first was stopped.
  EXPECT_EQ(waitProcess(second, 100), -1);
  EXPECT_EQ(stopProcess(second, 20000), 3);
}

TEST_F(TestSupportTest, MissingProgramGivesNoChild) {
  ChildProcess process = startProcess(folder_ + "\\no_such_program", {});
  EXPECT_EQ(process.handle, 0u);
  // With no child the answer is -1, the same as for a timeout, so only the handle tells the two
  // apart.
  EXPECT_EQ(waitProcess(process, 10), -1);
}

TEST_F(TestSupportTest, FoldersListAndRemoveWhole) {
  // Written in reverse order, so the expected listing also checks that names come back sorted.
  ASSERT_TRUE(writeFileBytes(folder_ + "\\b.txt", "b"));
  ASSERT_TRUE(writeFileBytes(folder_ + "\\a.txt", "a"));
  const std::string other = makeTestFolder("support");
  ASSERT_FALSE(other.empty());
  EXPECT_NE(other, folder_);
  ASSERT_TRUE(writeFileBytes(other + "\\inner.txt", "x"));
  EXPECT_EQ(listFolder(folder_), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(removeFolderTree(other));
  // A missing folder lists as empty, so an empty list alone does not prove that a folder exists.
  EXPECT_TRUE(listFolder(other).empty());
  EXPECT_TRUE(removeFolderTree(other));  // already gone
}

}  // namespace
