// The log server's --out file when it refuses lines: a device that is always
// full, and a small file system that fills up and then has room again.
#if !defined(_WIN32)
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "logserver_fixture.h"

namespace nox {
namespace {

// A record's message of about 400 bytes, numbered.
std::string numbered(int i) { return "record " + std::to_string(i) + " " + std::string(400, 'x'); }

class LogServerOnFullDevice : public LogServer {
 protected:
  std::vector<std::string> serverArguments() const override {
    return {"--out", "/dev/full", "--hold", "4096"};
  }
};

TEST_F(LogServerOnFullDevice, ReportsTheOutageOnceAndCountsWhatItCouldNotWrite) {
  constexpr int kRecords = 20;  // about 8 KiB of lines: more than the 4 KiB that may wait
  for (int i = 0; i < kRecords; ++i) {
    ASSERT_TRUE(sendLogWrite(i, 1, 2, 6, "s", i, numbered(i).c_str()));
  }
  // Standard output still gets every line.
  ASSERT_TRUE(waitFor([&] { return countOf(output(), " message=record ") == kRecords; }))
      << output();
  EXPECT_EQ(countOf(output(), "cannot write to /dev/full: No space left on device"), 1u)
      << output();
  EXPECT_EQ(countOf(output(), "records are dropped until it takes lines again"), 1u) << output();

  EXPECT_EQ(stopServer(), 0);
  const std::string text = output();
  const std::size_t at = text.find("/dev/full did not take ");
  ASSERT_NE(at, std::string::npos) << text;
  unsigned held = 0, failures = 0, dropped = 0;
  ASSERT_EQ(std::sscanf(text.c_str() + at,
                        "/dev/full did not take %u lines, after %u failed writes (No space left on "
                        "device); %u records dropped",
                        &held, &failures, &dropped),
            3)
      << text.substr(at);
  EXPECT_EQ(held + dropped, unsigned{kRecords}) << text.substr(at);
  EXPECT_GT(dropped, 0u);
  EXPECT_GE(failures, 1u);
}

// A file system of 256 KiB of its own (tmpfs), filled up before the server
// starts. Needs the right to mount, as root has; skipped otherwise.
class LogServerOnSmallDisk : public LogServer {
 protected:
  std::string disk() const { return nativePath(folder_) + "/disk"; }
  std::string filler() const { return disk() + "/filler"; }
  std::string diskLines() const { return disk() + "/lines.txt"; }

  void prepare() override {
    const std::string command = "mkdir -p " + disk() +
                                " && mount -t tmpfs -o size=256k nox-test-disk " + disk() +
                                " 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
      GTEST_SKIP() << "cannot mount a small file system here";
    }
    mounted_ = true;
    // The filler takes every block there is; what it could not write is lost.
    EXPECT_FALSE(testing::writeFileBytes(filler(), std::string(1024 * 1024, 'f')));
  }
  void cleanUp() override {
    if (mounted_) {
      EXPECT_EQ(std::system(("umount " + disk()).c_str()), 0);
    }
  }
  std::vector<std::string> serverArguments() const override { return {"--out", diskLines()}; }

  // The lines that standard output got, in order.
  std::vector<std::string> printed() const {
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(output())) {
      if (line.find(" message=record ") != std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  bool mounted_ = false;
};

TEST_F(LogServerOnSmallDisk, HeldLinesGoOutInOrderOnceTheDiskHasRoomAgain) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(sendLogWrite(i, 1, 2, 6, "s", i, numbered(i).c_str()));
  }
  ASSERT_TRUE(waitFor([&] { return countOf(output(), " message=record ") == 5; })) << output();
  ASSERT_TRUE(waitFor([&] {
    return countOf(output(), "cannot write to " + diskLines() + ": No space left on device") == 1;
  })) << output();
  EXPECT_EQ(testing::readFileBytes(diskLines()), "");

  // Room again: the held lines go out without a new record coming.
  ASSERT_TRUE(testing::writeFileBytes(filler(), ""));
  ASSERT_TRUE(waitFor([&] { return splitLines(testing::readFileBytes(diskLines())).size() == 5; }))
      << output();
  EXPECT_EQ(countOf(output(), " takes lines again, after "), 1u) << output();
  EXPECT_NE(output().find("(No space left on device); 0 records dropped meanwhile"),
            std::string::npos)
      << output();
  for (int i = 5; i < 10; ++i) {
    ASSERT_TRUE(sendLogWrite(i, 1, 2, 6, "s", i, numbered(i).c_str()));
  }
  ASSERT_TRUE(waitFor([&] { return splitLines(testing::readFileBytes(diskLines())).size() == 10; }))
      << output();
  // The file holds the lines in the order in which they were printed.
  std::vector<std::string> printed;
  for (const std::string& line : splitLines(output())) {
    if (line.find(" message=record ") != std::string::npos) {
      printed.push_back(line);
    }
  }
  EXPECT_EQ(splitLines(testing::readFileBytes(diskLines())), printed);
  // One outage, one report of it.
  EXPECT_EQ(countOf(output(), "cannot write to "), 1u) << output();
}

// The same disk, the file rotated by size and reopened on SIGHUP while lines
// wait for room: they go to the file that is open once there is room, and
// the files, oldest first, hold every line in the order printed, none cut.
class LogServerRotatingOnSmallDisk : public LogServerOnSmallDisk {
 protected:
  std::vector<std::string> serverArguments() const override {
    return {"--out", diskLines(), "--max-bytes", "3000", "--keep", "20"};
  }
  // Every line in lines.txt.20 ... lines.txt.1, lines.txt.
  std::vector<std::string> allFileLines(unsigned& files) const {
    std::vector<std::string> lines;
    files = 0;
    for (int n = 20; n >= 0; --n) {
      const std::string path = diskLines() + (n > 0 ? "." + std::to_string(n) : "");
      const std::string text = testing::readFileBytes(path);
      if (text.empty()) {
        continue;
      }
      ++files;
      EXPECT_EQ(text.back(), '\n') << path;
      EXPECT_LE(text.size(), 3000u) << path;
      for (const std::string& line : splitLines(text)) {
        lines.push_back(line);
      }
    }
    return lines;
  }
};

TEST_F(LogServerRotatingOnSmallDisk, HeldLinesSurviveReopenAndRotationInOrder) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(sendLogWrite(i, 1, 2, 6, "s", i, numbered(i).c_str()));
  }
  ASSERT_TRUE(waitFor([&] { return printed().size() == 5; })) << output();
  ASSERT_TRUE(waitFor([&] { return countOf(output(), "No space left on device;") == 1; }))
      << output();
  // Moved away and reopened while the lines wait; then rotated by size.
  ASSERT_EQ(std::rename(diskLines().c_str(), (diskLines() + ".20").c_str()), 0);
  ASSERT_EQ(kill(static_cast<pid_t>(server_.id), SIGHUP), 0);
  ASSERT_TRUE(waitFor([&] { return countOf(output(), "reopened " + diskLines()) == 1; }))
      << output();
  ASSERT_TRUE(testing::writeFileBytes(filler(), ""));
  for (int i = 5; i < 20; ++i) {
    ASSERT_TRUE(sendLogWrite(i, 1, 2, 6, "s", i, numbered(i).c_str()));
  }
  unsigned files = 0;
  ASSERT_TRUE(waitFor([&] { return allFileLines(files).size() == 20; })) << output();
  EXPECT_EQ(allFileLines(files), printed());
  // About 450 bytes a line, at most 3000 bytes a file: six lines each.
  EXPECT_EQ(files, 4u);
  EXPECT_EQ(stopServer(), 0);
  EXPECT_EQ(countOf(output(), " takes lines again, after "), 1u) << output();
}

}  // namespace
}  // namespace nox
#endif
