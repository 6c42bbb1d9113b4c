// The debug log client over a real pipe: the record's bytes as a server
// receives them, the pieces it is written in, the write's handling of
// partial and refused writes (through the writePipe entry of the call table), the message cut,
// and a missing server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "log/log_gate.h"
#include "log/logcl_Command.h"
#include "open_log_gate.h"
#include "platform/code_page.h"
#include "platform/process.h"
#include "support/log_capture/log_pipe_capture.h"
#include "support/system_call_faults.h"

namespace nox {
namespace {

using platform::PipeWriteStatus;
using testing::CapturedConnection;
using testing::LogPipeCapture;
using testing::recordFields;
using testing::ScopedSystemCall;
using testing::utf16Bytes;
typedef std::basic_string<WideChar> WideString;

#if defined(_WIN32)
const char kProgramName[] = "log_client_test.exe";
#else
const char kProgramName[] = "log_client_test";
#endif

// Every test starts with the gate open, whatever the one before left.
class LogClient : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::openLogGate()) << "the gate did not open"; }
};

WideString wide(const std::string& ascii) { return WideString(ascii.begin(), ascii.end()); }

TEST_F(LogClient, RecordBytesAsTheServerReceivesThem) {
  LogPipeCapture capture;
  ASSERT_TRUE(capture.ok()) << capture.error();

  struct Case {
    int time;
    unsigned processId, threadId;
    int level;
    const char* source;
    int line;
    const char* message;
    const char* expected;  // the record's text, its terminator not included
  };
  static const Case kCases[] = {
      {1766422721, 4, 8, 6, ".\\cgi_HTTPAccess", 120, "Get returned 200",
       "LOG_WRITE\t1766422721\t4\t8\t6\t.\\cgi_HTTPAccess\t120\tGet returned 200"},
      // Identifiers are unsigned, also above 2147483647; time, level and line
      // are signed.
      {-2147483647 - 1, 2147483648u, 4294967295u, -1, "src", -42, "m",
       "LOG_WRITE\t-2147483648\t2147483648\t4294967295\t-1\tsrc\t-42\tm"},
      // TABs and line breaks travel unchanged; empty and null texts give
      // empty fields.
      {0, 0, 0, 0, "", 0, "a\tb\r\nc", "LOG_WRITE\t0\t0\t0\t0\t\t0\ta\tb\r\nc"},
      {7, 1, 2, 3, nullptr, 4, nullptr, "LOG_WRITE\t7\t1\t2\t3\t\t4\t"},
  };
  for (const Case& c : kCases) {
    EXPECT_TRUE(
        sendLogWrite(c.time, c.processId, c.threadId, c.level, c.source, c.line, c.message));
  }
  const auto connections = capture.waitForConnections(std::size(kCases), 10000);
  ASSERT_EQ(connections.size(), std::size(kCases));
  // One connection per record; the order of their ends is not fixed.
  std::vector<std::string> expected, received;
  for (const Case& c : kCases) {
    expected.push_back(utf16Bytes(c.expected) + std::string(2, '\0'));
  }
  for (const CapturedConnection& connection : connections) {
    received.push_back(connection.bytes());
  }
  std::sort(expected.begin(), expected.end());
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, expected);
  // No byte-order mark: the bytes begin with "L" of LOG_WRITE.
  for (const std::string& bytes : received) {
    EXPECT_EQ(bytes.substr(0, 2), std::string("L\0", 2));
  }
}

TEST_F(LogClient, SourceAndMessageAreConvertedFromTheAnsiCodePage) {
  LogPipeCapture capture;
  ASSERT_TRUE(capture.ok()) << capture.error();
  // Narrow text in the code page in force and the UTF-16 units it stands for
  // (as Python's cp932 and cp1252 codecs decode it).
  const bool japanese = platform::ansiCodePage() == 932;
  const char* narrow = japanese ? "\x93\xfa\x96\x7b\xb1" : "\xe9\x80\xff";
  const std::vector<unsigned> units = japanese ? std::vector<unsigned>{0x65E5, 0x672C, 0xFF71}
                                               : std::vector<unsigned>{0xE9, 0x20AC, 0xFF};
  std::string expected;
  for (unsigned unit : units) {
    expected += static_cast<char>(unit & 0xFF);
    expected += static_cast<char>(unit >> 8);
  }
  EXPECT_TRUE(sendLogWrite(1, 2, 3, 4, narrow, 5, narrow));
  const auto connections = capture.waitForConnections(1, 10000);
  ASSERT_EQ(connections.size(), 1u);
  const std::string head = utf16Bytes("LOG_WRITE\t1\t2\t3\t4\t");
  EXPECT_EQ(connections[0].bytes(),
            head + expected + utf16Bytes("\t5\t") + expected + std::string(2, '\0'));
}

TEST_F(LogClient, DebugLogFillsTimeProcessThreadAndPrefix) {
  LogPipeCapture capture;
  ASSERT_TRUE(capture.ok()) << capture.error();
  // After 2038-01-19 03:14:07 UTC the low 32 bits read as a negative number.
  ScopedSystemCall<&platform::SystemCalls::calendarTime> clock(
      [] { return std::int64_t(0x80000000) + 5; });
  debugLog(-6, ".\\cgi_HTTPAccess", -3, "value %d, text %s", 42, "x\ty");

  const auto connections = capture.waitForConnections(1, 10000);
  ASSERT_EQ(connections.size(), 1u);
  const std::vector<std::string> fields = recordFields(connections[0].bytes());
  const std::vector<std::string> expected = {
      "LOG_WRITE",
      "-2147483643",
      std::to_string(platform::processId()),
      std::to_string(platform::threadId()),
      "-6",
      ".\\cgi_HTTPAccess",
      "-3",
      std::string("[][") + kProgramName + "]value 42, text x\ty"};
  EXPECT_EQ(fields, expected);
}

TEST_F(LogClient, MessageIsCutAt4095CharactersWithItsPrefix) {
  LogPipeCapture capture;
  ASSERT_TRUE(capture.ok()) << capture.error();
  const std::string prefix = std::string("[][") + kProgramName + "]";
  const std::size_t room = 4095 - prefix.size();
  // Text that just fits, fits exactly, is one character too long, and far
  // too long; each begins with its own mark.
  const struct {
    char mark;
    std::size_t length;
  } kCases[] = {{'a', room - 1}, {'b', room}, {'c', room + 1}, {'d', 10000}};
  for (const auto& c : kCases) {
    std::string text(c.length, 'x');
    text[0] = c.mark;
    debugLog(6, "s", 1, "%s", text.c_str());
  }
  const auto connections = capture.waitForConnections(std::size(kCases), 10000);
  ASSERT_EQ(connections.size(), std::size(kCases));
  for (const auto& c : kCases) {
    std::string expected(c.length < room ? c.length : room, 'x');
    expected[0] = c.mark;
    expected.insert(0, prefix);
    bool found = false;
    for (const CapturedConnection& connection : connections) {
      const std::vector<std::string> fields = recordFields(connection.bytes());
      ASSERT_EQ(fields.size(), 8u);
      if (fields[7][prefix.size()] != c.mark) {
        continue;
      }
      found = true;
      EXPECT_EQ(fields[7], expected) << "length " << c.length;
    }
    EXPECT_TRUE(found) << "length " << c.length;
  }
}

TEST_F(LogClient, RecordIsWrittenInPiecesOfAtMost1024Bytes) {
  LogPipeCapture capture;
  ASSERT_TRUE(capture.ok()) << capture.error();
  // Command lengths in characters; the bytes are 2 x (length + 1).
  const struct {
    std::size_t characters;
    std::vector<std::size_t> pieces;
  } kCases[] = {
      {511, {1024}},
      {512, {1024, 2}},
      {1024, {1024, 1024, 2}},
      {3, {8}},
  };
  for (const auto& c : kCases) {
    std::string ascii(c.characters, 'c');
    for (std::size_t i = 0; i < ascii.size(); ++i) {
      ascii[i] = static_cast<char>('A' + i % 26);
    }
    EXPECT_TRUE(sendLogCommand(wide(ascii).c_str()));
  }
  const auto connections = capture.waitForConnections(std::size(kCases), 10000);
  ASSERT_EQ(connections.size(), std::size(kCases));
  for (const auto& c : kCases) {
    bool found = false;
    for (const CapturedConnection& connection : connections) {
      std::vector<std::size_t> sizes;
      for (const std::string& message : connection.messages) {
        sizes.push_back(message.size());
      }
      if (connection.bytes().size() != 2 * (c.characters + 1)) {
        continue;
      }
      found = true;
      EXPECT_EQ(sizes, c.pieces) << c.characters << " characters";
      const std::string bytes = connection.bytes();
      EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
      EXPECT_EQ(bytes.substr(0, 4), std::string("A\0B\0", 4));
    }
    EXPECT_TRUE(found) << c.characters << " characters";
  }
}

// A scripted pipe write: each call takes the next step of the script and
// keeps what it was offered.
struct WriteStep {
  PipeWriteStatus status;
  unsigned take;  // bytes taken on ok (at most those offered)
};
struct WriteScript {
  std::vector<WriteStep> steps;
  std::size_t next = 0;
  std::vector<std::string> offered;  // the bytes of every call
  std::string taken;                 // the bytes that "went out"
};
WriteScript* script = nullptr;

PipeWriteStatus scriptedWrite(platform::PipeHandle, const void* data, unsigned size,
                              unsigned& written) {
  const char* bytes = static_cast<const char*>(data);
  script->offered.emplace_back(bytes, size);
  const WriteStep step = script->next < script->steps.size()
                             ? script->steps[script->next++]
                             : WriteStep{PipeWriteStatus::ok, 1u << 30};
  written = 0;
  if (step.status == PipeWriteStatus::ok) {
    written = step.take < size ? step.take : size;
    script->taken.append(bytes, written);
  }
  return step.status;
}

class LogClientWrite : public LogClient {
 protected:
  // Sends a command of `characters` characters through the scripted write;
  // returns sendLogCommand's result.
  bool send(std::size_t characters) {
    ascii = std::string(characters, 'q');
    for (std::size_t i = 0; i < ascii.size(); ++i) {
      ascii[i] = static_cast<char>('a' + i % 23);
    }
    sent = utf16Bytes(ascii) + std::string(2, '\0');
    ScopedSystemCall<&platform::SystemCalls::writePipe> seam(scriptedWrite);
    script = &steps;
    const bool delivered = sendLogCommand(wide(ascii).c_str());
    script = nullptr;
    return delivered;
  }
  std::vector<std::size_t> offeredSizes() const {
    std::vector<std::size_t> sizes;
    for (const std::string& piece : steps.offered) {
      sizes.push_back(piece.size());
    }
    return sizes;
  }

  LogPipeCapture capture;  // the open must find a pipe; the seam replaces the writes
  WriteScript steps;
  std::string ascii, sent;
};

TEST_F(LogClientWrite, PartialWriteGoesOnRightAfterTheLastByteWritten) {
  ASSERT_TRUE(capture.ok()) << capture.error();
  steps.steps = {{PipeWriteStatus::ok, 100}, {PipeWriteStatus::ok, 1023}, {PipeWriteStatus::ok, 1}};
  EXPECT_TRUE(send(1024));  // 2050 bytes
  EXPECT_EQ(steps.taken, sent);
  // 2050 bytes: 100 of 1024, 1023 of 1024, 1 of 927, then the rest (926).
  EXPECT_EQ(offeredSizes(), (std::vector<std::size_t>{1024, 1024, 927, 926}));
  EXPECT_EQ(steps.offered[1], sent.substr(100, 1024));
}

TEST_F(LogClientWrite, NoResourcesRepeatsTheSamePiece) {
  ASSERT_TRUE(capture.ok()) << capture.error();
  steps.steps = {{PipeWriteStatus::ok, 1024},
                 {PipeWriteStatus::noResources, 0},
                 {PipeWriteStatus::noResources, 0}};
  EXPECT_TRUE(send(1024));
  EXPECT_EQ(steps.taken, sent);
  ASSERT_EQ(steps.offered.size(), 5u);
  EXPECT_EQ(steps.offered[1], sent.substr(1024, 1024));
  EXPECT_EQ(steps.offered[2], steps.offered[1]);
  EXPECT_EQ(steps.offered[3], steps.offered[1]);
}

TEST_F(LogClientWrite, LastingNoResourcesGivesUpAsAFailedDelivery) {
  ASSERT_TRUE(capture.ok()) << capture.error();
  steps.steps.assign(1000, {PipeWriteStatus::noResources, 0});
  EXPECT_FALSE(send(10));
  // The first try and a limited number of repeats, then no more.
  EXPECT_EQ(steps.offered.size(), 1 + CPipeClient::kNoResourcesRetries);
}

TEST_F(LogClientWrite, OtherFailureEndsTheDelivery) {
  ASSERT_TRUE(capture.ok()) << capture.error();
  steps.steps = {{PipeWriteStatus::ok, 1024}, {PipeWriteStatus::failed, 0}};
  EXPECT_FALSE(send(1024));
  EXPECT_EQ(offeredSizes(), (std::vector<std::size_t>{1024, 1024}));
}

TEST_F(LogClientWrite, FailedWriteThroughDebugLogClosesTheGate) {
  ASSERT_TRUE(capture.ok()) << capture.error();
  steps.steps = {{PipeWriteStatus::failed, 0}};
  ScopedSystemCall<&platform::SystemCalls::writePipe> seam(scriptedWrite);
  script = &steps;
  debugLog(6, "s", 1, "lost");
  script = nullptr;
  EXPECT_EQ(steps.offered.size(), 1u);
  EXPECT_FALSE(allowLogSend());
}

TEST_F(LogClient, WithoutServerDebugLogReturnsAtOnceAndClosesTheGate) {
  const auto start = std::chrono::steady_clock::now();
  debugLog(6, "s", 1, "nobody listens");
  const auto spent = std::chrono::steady_clock::now() - start;
  // Not a speed goal: a missing pipe must not be mistaken for a busy one,
  // which would wait up to 20000 ms.
  EXPECT_LT(spent, std::chrono::seconds(10));
  EXPECT_FALSE(allowLogSend());
}

TEST_F(LogClient, ClosedGateMakesNoCallOnThePipeUntilItReopens) {
  static std::uint32_t ticks;
  ticks = 1000;
  ScopedSystemCall<&platform::SystemCalls::tickCount> clock([] { return ticks; });
  debugLog(6, "s", 1, "lost: no server yet");

  LogPipeCapture capture;
  ASSERT_TRUE(capture.ok()) << capture.error();
  ticks = 1000 + 60000;
  for (int i = 1; i <= 10; ++i) {
    debugLog(6, "s", 1, "refused %d", i);
  }
  debugLog(6, "s", 1, "eleventh");
  const auto connections = capture.waitForConnections(2, 2000);
  ASSERT_EQ(connections.size(), 1u);
  const std::vector<std::string> fields = recordFields(connections[0].bytes());
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields[7], std::string("[][") + kProgramName + "]eleventh");
}

TEST_F(LogClient, WithoutServerSendLogCommandFails) {
  EXPECT_FALSE(sendLogCommand(NOX_WIDE("LOG_WRITE")));
  EXPECT_FALSE(sendLogWrite(1, 2, 3, 4, "s", 5, "m"));
}

}  // namespace
}  // namespace nox
