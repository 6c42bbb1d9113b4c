// logserver_fixture.h - the log server as a child process for the suites
// that drive it, with helpers to read what it printed and to play a raw
// client.
#ifndef NOX_TESTS_LOG_LOGSERVER_FIXTURE_H
#define NOX_TESTS_LOG_LOGSERVER_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log/logcl_Command.h"
#include "platform/pipe.h"
#include "support/log_capture/log_pipe_capture.h"
#include "testing/test_platform.h"

namespace nox {

#if defined(_WIN32)
inline const char kSenderName[] = "log_send.exe";
#else
inline const char kSenderName[] = "log_send";
#endif

// A path of the library's form as the system's own calls take it.
inline std::string nativePath(std::string path) {
#if !defined(_WIN32)
  for (char& c : path) {
    if (c == '\\') {
      c = '/';
    }
  }
#endif
  return path;
}

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) {
    lines.push_back(line);
  }
  return lines;
}

inline std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// Writes `bytes` to the log server's pipe as a raw client would, in pieces
// of `pieceSize` bytes, and closes. Failed writes are not an error here (the
// server may drop a connection it finds malformed).
inline void sendRaw(const std::string& bytes, std::size_t pieceSize = 1024) {
  platform::PipeHandle pipe = platform::openPipe(
      (std::basic_string<WideChar>(platform::kPipePathPrefix) + kLogServerPipeName).c_str(), 20000);
  ASSERT_NE(pipe, nullptr);
  ASSERT_TRUE(platform::setPipeMessageMode(pipe));
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
    const std::size_t size = std::min(pieceSize, bytes.size() - at);
    unsigned written = 0;
    if (platform::writePipe(pipe, bytes.data() + at, static_cast<unsigned>(size), written) !=
        platform::PipeWriteStatus::ok) {
      break;
    }
  }
  platform::closePipe(pipe);
}

// The path of a program built beside the tests.
inline std::string programPath(const char* name) { return testing::programFolder() + "\\" + name; }

class LogServer : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::makeTestFolder("logserver");
    ASSERT_FALSE(folder_.empty());
    prepare();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    server_ = testing::startProcess(program("logserver"), serverArguments(), outputFile());
    ASSERT_NE(server_.handle, 0u);
    ASSERT_TRUE(waitFor([&] { return output().find("listening on") != std::string::npos; }))
        << output();
  }
  void TearDown() override {
    if (server_.handle != 0) {
      testing::stopProcess(server_, 1000);
    }
    cleanUp();
    testing::removeFolderTree(folder_);
  }
  // Work in the test's folder before the server starts, and after it ended.
  virtual void prepare() {}
  virtual void cleanUp() {}

  // The server's command line; by default its lines go to linesFile().
  virtual std::vector<std::string> serverArguments() const {
    return {"--out", nativePath(linesFile())};
  }

  static std::string program(const char* name) { return programPath(name); }
  std::string linesFile() const { return folder_ + "\\lines.txt"; }
  std::string outputFile() const { return folder_ + "\\output.txt"; }
  // Standard output and error of the server, together.
  std::string output() const { return testing::readFileBytes(outputFile()); }
  std::vector<std::string> lines() const { return splitLines(testing::readFileBytes(linesFile())); }

  template <typename Ready>
  static bool waitFor(Ready ready, int timeoutMs = 30000, int stepMs = 50) {
    for (int waited = 0; waited < timeoutMs; waited += stepMs) {
      if (ready()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return ready();
  }

  // Ends the server with its stop request; the exit code.
  int stopServer() { return testing::stopProcess(server_, 3000); }

  std::string folder_;
  testing::ChildProcess server_;
};

}  // namespace nox

#endif  // NOX_TESTS_LOG_LOGSERVER_FIXTURE_H
