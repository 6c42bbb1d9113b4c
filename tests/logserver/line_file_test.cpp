// line_file_test.cpp - the --out file over a file system of the test's own:
// a full disk and short writes, size rotation, a reopen that the files
// refuse, and an open refused for its reason.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "line_file.h"
#include "memory_files.h"

namespace nox::logserver {
namespace {

class LineFileTest : public ::testing::Test {
 protected:
  LineFile make(std::size_t hold = 1000, Rotation rotation = {}) {
    return LineFile(
        hold, rotation, [this](const std::string& r) { reports.push_back(r); }, files);
  }
  testing::MemoryFiles files;
  std::vector<std::string> reports;
};

TEST_F(LineFileTest, AFullDiskHoldsLinesAndReportsTheOutageOnceAtEachEnd) {
  LineFile file = make(100);
  std::string error;
  ASSERT_TRUE(file.open("out", error)) << error;
  files.room = 5;  // half a line goes, then the disk is full
  file.append("line one\n");
  file.append("line two\n");
  for (int i = 0; i < 20; ++i) {
    file.append("0123456789\n");  // beyond the hold of 100 bytes: some dropped
  }
  EXPECT_EQ(files.files["out"], "line ");
  ASSERT_EQ(reports.size(), 2u);  // the outage and the overflow, once each
  EXPECT_NE(reports[0].find("cannot write to out: No space left on device"), std::string::npos);
  files.room = -1;
  file.retry();
  const std::string& written = files.files["out"];
  EXPECT_EQ(written.compare(0, 18, "line one\nline two\n"), 0);
  EXPECT_EQ(written.size() % 11, 18 % 11);  // whole lines only
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_NE(reports[2].find("out takes lines again"), std::string::npos) << reports[2];
  const std::size_t kept = (written.size() - 18) / 11;
  EXPECT_NE(reports[2].find(std::to_string(20 - kept) + " records dropped"), std::string::npos)
      << reports[2];
}

TEST_F(LineFileTest, ShortWritesKeepEveryByteAndRotationWaitsForTheLineEnd) {
  Rotation rotation;
  rotation.maxBytes = 20;
  rotation.keep = 2;
  LineFile file = make(1000, rotation);
  std::string error;
  ASSERT_TRUE(file.open("out", error));
  files.piece = 3;
  for (int i = 0; i < 7; ++i) {
    file.append("line " + std::to_string(i) + "...\n");  // 10 bytes each
  }
  // Two lines per file: out holds the last, out.1 and out.2 the two before;
  // the oldest went.
  EXPECT_EQ(files.files["out"], "line 6...\n");
  EXPECT_EQ(files.files["out.1"], "line 4...\nline 5...\n");
  EXPECT_EQ(files.files["out.2"], "line 2...\nline 3...\n");
  EXPECT_EQ(files.files.count("out.3"), 0u);
  EXPECT_TRUE(reports.empty());
}

TEST_F(LineFileTest, AReopenThatIsRefusedKeepsTheFileOpenBefore) {
  LineFile file = make();
  std::string error;
  ASSERT_TRUE(file.open("out", error));
  file.append("before\n");
  files.moveReplacing("out", "out.moved", error);  // logrotate moves it away
  files.refuse["out"] = "it is a symbolic link, which is refused";
  file.reopen();
  file.append("after\n");
  EXPECT_EQ(files.files["out.moved"], "before\nafter\n");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            "cannot reopen out: it is a symbolic link, which is refused; lines still go to the "
            "file open before");
  files.refuse.clear();
  file.reopen();
  file.append("new\n");
  EXPECT_EQ(files.files["out"], "new\n");
}

TEST_F(LineFileTest, AnOpenRefusedSaysWhy) {
  files.refuse["out"] = "it is owned by user 65534, not by this server's 0, which is refused";
  LineFile file = make();
  std::string error;
  EXPECT_FALSE(file.open("out", error));
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(error, "cannot open out: " + files.refuse["out"]);
}

}  // namespace
}  // namespace nox::logserver
