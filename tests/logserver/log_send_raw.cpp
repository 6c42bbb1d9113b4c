// log_send_raw - sends records exactly as given, for the log server's checks
// of hostile input: the file holds records as UTF-16LE bytes, each ending in
// a zero unit; each goes over a connection of its own through the log
// client's pipe class, as the library sends it.
//
//   log_send_raw FILE
//
// Prints "pid N" (its process id as the system knows it), then exits 0 when
// every record was written, 1 otherwise.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "log/CPipeClient.h"
#include "log/logcl_Command.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: log_send_raw FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "log_send_raw: cannot read %s\n", argv[1]);
    return 2;
  }
  std::printf("pid %u\n", static_cast<unsigned>(nox::platform::processId()));
  std::fflush(stdout);
  int failures = 0;
  std::size_t start = 0;
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    if (bytes[at] != 0 || bytes[at + 1] != 0) {
      continue;
    }
    nox::CPipeClient pipe;
    unsigned length = static_cast<unsigned>(at + 2 - start);
    if (!pipe.open(nox::kLogServerPipeName) || !pipe.write(bytes.data() + start, length)) {
      ++failures;
    }
    pipe.close();
    start = at + 2;
  }
  return failures == 0 ? 0 : 1;
}
