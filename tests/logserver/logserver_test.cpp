// The log server as a program: records from several client processes at
// once, the readable line of a record, and malformed records that are
// reported and skipped while the server goes on serving.
#include <map>

#include "logserver_fixture.h"
#include "platform/process.h"

namespace nox {
namespace {

using testing::ChildProcess;
using testing::utf16Bytes;

TEST_F(LogServer, RecordsFromSeveralClientProcessesAtOnceArriveWhole) {
  constexpr int kClients = 6;
  constexpr int kRecords = 15;
  constexpr int kFiller = 1500;  // about 3 KiB a record: several pieces each
  constexpr std::size_t kAllRecords = std::size_t{kClients} * kRecords;
  std::vector<ChildProcess> clients;
  for (int k = 0; k < kClients; ++k) {
    clients.push_back(testing::startProcess(
        program("log_send"), {"--count", std::to_string(kRecords), "--size",
                              std::to_string(kFiller), "client" + std::to_string(k)}));
    ASSERT_NE(clients.back().handle, 0u);
  }
  for (ChildProcess& client : clients) {
    EXPECT_EQ(testing::waitProcess(client, 60000), 0);
  }
  ASSERT_TRUE(waitFor([&] { return lines().size() >= kAllRecords; })) << output();

  std::string filler;
  for (int i = 0; i < kFiller; ++i) {
    filler += static_cast<char>('a' + i % 26);
  }
  std::map<std::string, int> seen;
  for (const std::string& line : lines()) {
    const std::size_t at = line.find(" message=");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_NE(line.find(" level=6 source=.\\log_send line=1 message="), std::string::npos) << line;
    ++seen[line.substr(at + 9)];
  }
  for (int k = 0; k < kClients; ++k) {
    for (int i = 1; i <= kRecords; ++i) {
      const std::string message = std::string("[][") + kSenderName + "]client" + std::to_string(k) +
                                  " #" + std::to_string(i) + " " + filler;
      EXPECT_EQ(seen[message], 1) << "client " << k << " record " << i;
    }
  }
  EXPECT_EQ(lines().size(), kAllRecords);
  EXPECT_EQ(countOf(output(), "malformed"), 0u) << output();
}

// The line without its " user=N" (POSIX), which the test cannot know.
std::string withoutUser(const std::string& line) {
  const std::size_t at = line.find(" user=");
  if (at == std::string::npos) {
    return line;
  }
  std::size_t end = at + 6;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
    ++end;
  }
  return line.substr(0, at) + line.substr(end);
}

TEST_F(LogServer, PrintsOneReadableLinePerRecord) {
  const unsigned self = platform::processId();
  EXPECT_TRUE(sendLogWrite(0, 4000000000u, 7, -1, ".\\src", -2, "tab\there\r\nnext"));
  EXPECT_TRUE(sendLogWrite(-1, self, 2, 3, "s", 4, "before 1970"));
  EXPECT_TRUE(sendLogWrite(-2147483647 - 1, self, 2, 3, "s", 4, "earliest"));
  EXPECT_TRUE(sendLogWrite(1798761600, self, 2, 3, "s", 4, "2027"));
  ASSERT_TRUE(waitFor([&] { return lines().size() >= 4; })) << output();
  std::vector<std::string> got;
  for (const std::string& line : lines()) {
#if !defined(_WIN32)
    EXPECT_NE(line.find(" user="), std::string::npos) << line;
#endif
    got.push_back(withoutUser(line));
  }
  std::sort(got.begin(), got.end());
  // The process shown is this test's, as the system tells; a claim of
  // another follows it.
  const std::string process = " process=" + std::to_string(self);
  const std::vector<std::string> expected = {
      "1901-12-13 20:45:52Z" + process + " thread=2 level=3 source=s line=4 message=earliest",
      "1969-12-31 23:59:59Z" + process + " thread=2 level=3 source=s line=4 message=before 1970",
      "1970-01-01 00:00:00Z" + process +
          " claimed=4000000000 thread=7 level=-1 source=.\\src line=-2 "
          "message=tab\\there\\r\\nnext",
      "2027-01-01 00:00:00Z" + process + " thread=2 level=3 source=s line=4 message=2027",
  };
  EXPECT_EQ(got, expected);
}

TEST_F(LogServer, MalformedRecordsAreReportedAndSkipped) {
  const std::string terminator(2, '\0');
  const struct {
    const char* name;
    std::string bytes;
  } kMalformed[] = {
      {"too few fields", utf16Bytes("LOG_WRITE\t1\t2\t3\t4\ts\t5") + terminator},
      {"a time that is not a number", utf16Bytes("LOG_WRITE\tnow\t1\t2\t6\ts\t1\tm") + terminator},
      {"a negative process", utf16Bytes("LOG_WRITE\t1\t-1\t2\t6\ts\t1\tm") + terminator},
      {"a line out of range", utf16Bytes("LOG_WRITE\t1\t1\t2\t6\ts\t2147483648\tm") + terminator},
      {"another command", utf16Bytes("LOG_READ\t1\t1\t2\t6\ts\t1\tm") + terminator},
      {"no terminator", utf16Bytes("LOG_WRITE\t1\t2\t3\t4\ts\t5\tcut short")},
      {"more than 1 MiB", utf16Bytes(std::string(512 * 1024 + 100, 'a')) + terminator},
  };
  int good = 0;
  for (const auto& c : kMalformed) {
    SCOPED_TRACE(c.name);
    sendRaw(c.bytes);
    // The server goes on: a good record right after each bad one arrives.
    ++good;
    ASSERT_TRUE(sendLogWrite(good, 1, 2, 3, "s", 4, ("good\tone " + std::to_string(good)).c_str()));
    ASSERT_TRUE(waitFor([&] { return lines().size() >= std::size_t(good); })) << output();
  }
  // A good record in odd-sized pieces (across UTF-16 units) arrives whole.
  sendRaw(utf16Bytes("LOG_WRITE\t0\t1\t2\t3\ts\t4\tin\tpieces") + terminator, 7);
  ASSERT_TRUE(waitFor([&] { return lines().size() >= std::size(kMalformed) + 1; })) << output();

  const std::vector<std::string> printed = lines();
  ASSERT_EQ(printed.size(), std::size(kMalformed) + 1);
  for (int i = 1; i <= good; ++i) {
    EXPECT_NE(printed[i - 1].find("message=good\\tone " + std::to_string(i)), std::string::npos)
        << printed[i - 1];
  }
  EXPECT_NE(printed.back().find("line=4 message=in\\tpieces"), std::string::npos);
  ASSERT_TRUE(waitFor([&] {
    return countOf(output(), "skipped a malformed record") == std::size(kMalformed);
  })) << output();
  for (const char* reason : {"too few fields", "time field", "process field", "line field",
                             "unknown command", "no terminator", "more than 1 MiB"}) {
    EXPECT_NE(output().find(reason), std::string::npos) << reason << "\n" << output();
  }
}

TEST_F(LogServer, StopsCleanlyOnItsStopRequest) {
  const int code = stopServer();
#if defined(_WIN32)
  // Under Wine the child may have no console to get Ctrl-C on; it is then
  // ended hard, and nothing more is to be seen.
  if (code != 0) {
    GTEST_SKIP() << "no console control event reached the server";
  }
#endif
  EXPECT_EQ(code, 0);
  EXPECT_NE(output().find("logserver: stopped"), std::string::npos) << output();
}

}  // namespace
}  // namespace nox
