// The log server's command line: help, arguments it does not understand,
// numbers that are not numbers, and the exit codes that tell them apart.
#include <cstdlib>

#include "logserver_fixture.h"

namespace nox {
namespace {

// Runs the log server as a child process, once for each command line, and judges it by two things:
// its exit code and the text it printed. runLogServer starts the program with its output sent to a
// file in a test folder, waits for the end, reads the file and removes the folder. The ServerRun
// it returns holds its own copy of the text, so the checks need neither process nor folder. The
// tests use tables of arguments and expected text, and the cases for control tasks depend on the
// platform.
struct ServerRun {
  // Stays -1 when the folder could not be made or the program did not start. No test expects -1,
  // so such a run fails its exit code check.
  int code = -1;
  std::string output;  // standard output and error together
};

// Runs the log server with `arguments` until it ends.
ServerRun runLogServer(const std::vector<std::string>& arguments) {
  ServerRun run;
  const std::string folder = testing::makeTestFolder("logserver-cli");
  if (folder.empty()) {
    return run;
  }
  testing::ChildProcess child =
      testing::startProcess(programPath("logserver"), arguments, folder + "\\output.txt");
  if (child.handle != 0) {
    run.code = testing::waitProcess(child, 30000);
    // After a wait that gave no exit code, the child is stopped before its output is read and its
    // folder removed. The result of the stop is not kept, so the code stays -1.
    if (run.code == -1) {
      testing::stopProcess(child, 0);
    }
  }
  // Must come before the folder is removed, since the output file lies in it.
  run.output = testing::readFileBytes(folder + "\\output.txt");
  testing::removeFolderTree(folder);
  return run;
}

TEST(LogServerCommandLine, HelpShowsTheOptionsAndExitCodesAndEndsWithZero) {
  for (const char* help : {"--help", "-h"}) {
    const ServerRun run = runLogServer({help});
    EXPECT_EQ(run.code, 0) << help;
    // Each part is searched for on its own, so the order and layout of the help text may change
    // freely.
    for (const char* part : {"usage: logserver", "--out FILE", "--hold BYTES", "--instances N",
                             "--max-bytes N", "--keep K", "--install-service", "--remove-service",
                             "--reopen", "Global\\nox-logserver-reopen", "SIGHUP",
                             "Exit codes: 0 stopped", "1 cannot run", "2 bad command line"}) {
      EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
    }
  }
#if !defined(_WIN32)
  // On standard output, not on standard error.
  const std::string folder = testing::makeTestFolder("logserver-help");
  ASSERT_FALSE(folder.empty());
  // The shell discards standard error, so whatever lands in the file came through standard output.
  // nativePath matters here because the shell would take a backslash as an escape.
  const std::string command =
      nativePath(programPath("logserver")) + " --help 2>/dev/null >" + folder + "/stdout.txt";
  EXPECT_EQ(std::system(command.c_str()), 0);
  // Position 0 means that the usage line comes first, with nothing printed before it.
  EXPECT_EQ(testing::readFileBytes(folder + "/stdout.txt").find("usage: logserver"), 0u);
  testing::removeFolderTree(folder);
#endif
}

TEST(LogServerCommandLine, AnArgumentItDoesNotTakeIsNamedAndEndsWithTwo) {
  // Each message is a part of the expected text. The first bad number for an option checks the
  // whole sentence with its range, while later ones mostly check just the quoted value. 0 and 1025
  // lie just outside 1 to 1024, as 1001 does for --keep.
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } kCases[] = {
      {{"--bogus"}, "unknown argument '--bogus'"},
      {{"--out"}, "--out needs a value"},
      {{"--out", ""}, "--out needs a file name"},
      {{"--instances", "3abc"}, "--instances takes a number of clients from 1 to 1024, not '3abc'"},
      {{"--instances", "0"}, "not '0'"},
      {{"--instances", "1025"}, "not '1025'"},
      {{"--instances", " 3"}, "not ' 3'"},
      {{"--instances", "+3"}, "not '+3'"},
      {{"--instances", "99999999999999999999999"}, "not '99999999999999999999999'"},
      {{"--hold", "-5"}, "--hold takes a number of bytes from 1 up, not '-5'"},
      {{"--hold", "12k"}, "not '12k'"},
      // Beyond 64 bits: the digits must not wrap round to a small number (4).
      {{"--hold", "18446744073709551620"}, "not '18446744073709551620'"},
      {{"--instances", "4", "--hold"}, "--hold needs a value"},
      {{"--out", "x", "--max-bytes", "0"}, "--max-bytes takes a number of bytes from 1 up"},
      {{"--out", "x", "--max-bytes", "1", "--keep", "0"},
       "--keep takes a number of files from 1 to 1000"},
      {{"--out", "x", "--max-bytes", "1", "--keep", "1001"}, "not '1001'"},
      {{"--max-bytes", "100"}, "--out is missing"},
      {{"--out", "x", "--keep", "3"}, "--keep needs --max-bytes"},
      {{"--reopen", "--out", "x"},
       "--reopen, --stats and --remove-service take no serving options"},
      {{"--remove-service", "--instances", "3"}, "take no serving options"},
      {{"--install-service", "--remove-service"}, "--remove-service does not go with another task"},
  };
  for (const auto& c : kCases) {
    const ServerRun run = runLogServer(c.arguments);
    EXPECT_EQ(run.code, 2) << c.message << "\n" << run.output;
    // The complaint must open the output; the usage text may stand anywhere in it.
    EXPECT_EQ(run.output.find("logserver: "), 0u) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("usage: logserver"), std::string::npos) << run.output;
  }
}

// The missing folder makes the open fail, and the code is 1, not 2, because the command line
// itself is well formed. nativePath is needed: on POSIX a backslash is an ordinary character in a
// file name, so the unconverted path would not name a missing folder.
TEST(LogServerCommandLine, AnOutFileThatCannotBeOpenedEndsWithOne) {
  const std::string folder = testing::makeTestFolder("logserver-out");
  ASSERT_FALSE(folder.empty());
  // A file in a folder that does not exist.
  const ServerRun run = runLogServer({"--out", nativePath(folder + "\\missing\\lines.txt")});
  testing::removeFolderTree(folder);
  EXPECT_EQ(run.code, 1) << run.output;
  EXPECT_NE(run.output.find("logserver: cannot open "), std::string::npos) << run.output;
}

#if !defined(_WIN32)
// The Windows service and control tasks say what serves instead here.
TEST(LogServerCommandLine, WindowsTasksNameTheirPosixCounterpartsAndEndWithOne) {
  const struct {
    const char* task;
    const char* message;
  } kCases[] = {
      {"--reopen", "SIGHUP"},
      {"--stats", "SIGUSR1"},
      {"--install-service", "the systemd unit nox-logserver.service"},
      {"--remove-service", "the systemd unit nox-logserver.service"},
      {"--service", "the systemd unit nox-logserver.service"},
  };
  // Code 1 sets these apart from unknown arguments, which end with 2: the task is recognised but
  // cannot be done on this platform.
  for (const auto& c : kCases) {
    const ServerRun run = runLogServer({c.task});
    EXPECT_EQ(run.code, 1) << c.task << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}
#else
// Holds only while no log server runs on the machine, because a Global event name is visible
// across sessions.
TEST(LogServerCommandLine, ReopenAndStatsWithoutARunningServerEndWithOne) {
  for (const char* task : {"reopen", "stats"}) {
    const ServerRun run = runLogServer({std::string("--") + task});
    EXPECT_EQ(run.code, 1) << run.output;
    // The task's name serves twice: "stats" gives the option --stats and the event name ending in
    // nox-logserver-stats.
    EXPECT_NE(run.output.find(
                  std::string("no running server has the event Global\\nox-logserver-") + task),
              std::string::npos)
        << run.output;
  }
}
#endif

}  // namespace
}  // namespace nox
