// test_child.cpp - a child program for the process helpers' tests.
//   exit N          ends with code N
//   args            prints each argument on a line of its own
//   env NAME        prints the environment variable NAME
//   wait            waits until stopped; ends with code 3 on Ctrl-C,
//                   Ctrl-Break or SIGTERM
//   ignore          waits, ignoring Ctrl-C, Ctrl-Break and SIGTERM
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onStop(int) { stopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return 100;
  }
  if (std::strcmp(argv[1], "exit") == 0 && argc > 2) {
    return std::atoi(argv[2]);
  }
  if (std::strcmp(argv[1], "args") == 0) {
    for (int i = 2; i < argc; ++i) {
      std::printf("%s\n", argv[i]);
    }
    return 0;
  }
  if (std::strcmp(argv[1], "env") == 0 && argc > 2) {
    const char* value = std::getenv(argv[2]);
    std::printf("%s\n", value != nullptr ? value : "(unset)");
    return 0;
  }
  const bool ignore = std::strcmp(argv[1], "ignore") == 0;
  if (std::strcmp(argv[1], "wait") == 0 || ignore) {
    void (*handler)(int) = ignore ? SIG_IGN : onStop;
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
#ifdef SIGBREAK
    std::signal(SIGBREAK, handler);
#endif
    std::printf("waiting\n");
    std::fflush(stdout);
    for (int i = 0; i < 600 && !stopRequested; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return stopRequested ? 3 : 4;
  }
  return 101;
}
