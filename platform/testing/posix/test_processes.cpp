// test_processes.cpp (POSIX) - child processes for tests (posix_spawn).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/path_map.h"
#include "platform/testing/test_platform.h"

extern char** environ;

namespace nox::testing {

namespace {

int exitCodeOf(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    // A child ended by SIGKILL (9) gives 137.
    return 128 + WTERMSIG(status);  // as a shell reports it
  }
  return -1;
}

void sleepMs(long ms) {
  // tv_nsec must stay below one billion, hence the split: 1500 ms is 1 s and 500000000 ns.
  timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

std::uint64_t nowMs() {
  timespec now{};
  // The monotonic clock does not jump when the system time is set, so a deadline in waitProcess
  // keeps its length.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace

ChildProcess startProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& outputFile) {
  ChildProcess child;
  const std::string path = platform::posix::mapPath(program.c_str());
  // posix_spawn reports a program that cannot run only where the C library
  // can tell (glibc can; under valgrind the child starts and exits with 127),
  // so look first.
  if (access(path.c_str(), X_OK) != 0) {
    return child;
  }
  std::vector<std::string> texts;
  texts.push_back(path);
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  // The pointers are taken only once `texts` is complete; adding to it afterwards could move the
  // strings and leave argv dangling.
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string output = platform::posix::mapPath(outputFile.c_str());
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Runs after the open of descriptor 1, so that standard error shares the file and its write
    // position; the two streams then do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    return child;
  }
  child.handle = static_cast<std::uintptr_t>(pid);
  child.id = static_cast<std::uint32_t>(pid);
  return child;
}

// Polls, so that the wait can end at the deadline. A timeout returns -1 but leaves the handle set,
// so the child can be waited for again; a zero handle means there is nothing left to wait for. A
// timeout of 0 still checks once.
int waitProcess(ChildProcess& child, std::uint32_t timeoutMs) {
  if (child.handle == 0) {
    return -1;
  }
  const pid_t pid = static_cast<pid_t>(child.handle);
  const std::uint64_t deadline = nowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // Once the child is reaped, the system may give its id to another process, so the handle
      // must not be used for a later wait or kill.
      child.handle = 0;
      return exitCodeOf(status);
    }
    if (done < 0 && errno != EINTR) {
      child.handle = 0;
      return -1;
    }
    if (nowMs() >= deadline) {
      return -1;
    }
    sleepMs(2);
  }
}

int stopProcess(ChildProcess& child, std::uint32_t graceMs) {
  if (child.handle == 0) {
    return -1;
  }
  const pid_t pid = static_cast<pid_t>(child.handle);
  kill(pid, SIGTERM);
  const int code = waitProcess(child, graceMs);
  // The handle decides, not the code: -1 alone does not tell a timeout from a failed wait. If it
  // is still set, the child outlived the grace period.
  if (child.handle == 0) {
    return code;
  }
  kill(pid, SIGKILL);
  int status = 0;
  // SIGKILL cannot be caught or ignored, so this wait needs no deadline; it is only repeated when
  // a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  child.handle = 0;
  return exitCodeOf(status);
}

bool callInForkedChild(std::uint32_t (*probe)(), std::uint32_t& seen, std::uint32_t& childId) {
  int report[2];
  if (pipe(report) != 0) {
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const std::uint32_t values[2] = {probe(), static_cast<std::uint32_t>(getpid())};
    const bool sent = write(report[1], values, sizeof values) == sizeof values;
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(sent ? 0 : 1);
  }
  // With the parent's write end closed, the read below sees end of file if the child dies before
  // writing, instead of blocking forever.
  close(report[1]);
  std::uint32_t values[2] = {0, 0};
  const bool got = pid > 0 && read(report[0], values, sizeof values) == sizeof values;
  close(report[0]);
  int status = 0;
  // Kept apart from `got`, so the child is reaped even when its report was short. After a failed
  // fork both are false and the outputs are 0.
  const bool ended = pid > 0 && waitpid(pid, &status, 0) == pid && exitCodeOf(status) == 0;
  seen = values[0];
  childId = values[1];
  return got && ended;
}

}  // namespace nox::testing
