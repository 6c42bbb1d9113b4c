// nox_bench - times workloads of nox beside their anchors (bench_anchors.h)
// in one process and prints one "row" line each for bench/bench_driver.py,
// which starts the web server and the log server and makes the table.
//
//   nox_bench fetch PORT     nox::httpAccess of the 1 KiB page from the web
//                            server on 127.0.0.1:PORT with the real
//                            webfetch.dll, against anchorFetch
//   nox_bench cfetch PORT    nox_fetch of the same page, against
//                            nox::httpAccess
//   nox_bench log            one debugLog into a running log server, against
//                            a bare open, write and close of the same bytes
//   nox_bench log-calls      for a system call trace (strace): one record
//                            of each side, then kLoggedRecords records of
//                            nox and of the anchor, each phase ended by
//                            markTrace
//   nox_bench dropped        debugLog while no log server runs (the gate
//                            closed), against a no-op call through a pointer
//   nox_bench peak nox|curl PORT
//                            the memory that a fetch of the 64 MiB page adds
//                            to the process at its peak, as a multiple of the
//                            page's size; one side per process, since the
//                            peak is the process's
//
// Like the tests, it takes the registry from NOX_REGISTRY_FILE and the log
// server's pipe folder from NOX_PIPE_DIR on POSIX; the fetch sets up an
// install folder of its own with the webfetch.dll built beside it.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_anchors.h"
#include "bench_harness.h"
#include "bench_setup.h"
#include "capi/nox.h"
#include "log/logcl_Command.h"
#include "noop_call.h"
#include "platform/process.h"
#include "support/fetch_fixture.h"

namespace {

using nox::bench::fail;
using nox::bench::interleave;
using nox::bench::Medians;
using nox::bench::printRow;

// Timed rounds per row, and about how long one round of a side takes.
constexpr unsigned kRounds = 15;
constexpr double kRoundSeconds = 0.03;

// The fetch's own log line, as nox::httpAccess writes it after each fetch.
constexpr int kLevel = 6;
constexpr const char kSource[] = ".\\cgi_HTTPAccess";
constexpr int kLine = 847;
constexpr const char kFormat[] = "[webfetch:%s:%d] return=%d";
constexpr const char kHost[] = "127.0.0.1";
constexpr int kPort = 8080;
constexpr int kReturned = 200;

void logOnce() { nox::debugLog(kLevel, kSource, kLine, kFormat, kHost, kPort, kReturned); }

// The bytes that debugLog puts on the pipe for logOnce: the "LOG_WRITE"
// record in UTF-16 little-endian with its terminator. Every piece is ASCII.
std::string recordBytes() {
  char fileName[nox::kProcessFileNameSize];
  nox::getProcessFileName(fileName);
  char message[256];
  std::snprintf(message, sizeof message, kFormat, kHost, kPort, kReturned);
  const std::string text =
      "LOG_WRITE\t" +
      std::to_string(static_cast<int>(static_cast<std::uint32_t>(nox::platform::calendarTime()))) +
      "\t" + std::to_string(nox::platform::processId()) + "\t" +
      std::to_string(nox::platform::threadId()) + "\t" + std::to_string(kLevel) + "\t" + kSource +
      "\t" + std::to_string(kLine) + "\t[][" + fileName + "]" + message;
  std::string bytes;
  for (char c : text) {
    bytes += c;
    bytes += '\0';
  }
  bytes.append(2, '\0');
  return bytes;
}

void fetchRow(int port) {
  nox::testing::InstallFolder install("bench-fetch", "webfetch.dll");
  const std::string temp = install.tempFolder();
  const Medians m = interleave(
      [port](unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
          if (nox::bench::noxFetch(port, nox::bench::kSmallPage) != 1024) {
            fail("nox::httpAccess did not fetch the 1 KiB page");
          }
        }
      },
      [port, &temp](unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
          if (nox::bench::anchorFetch(port, nox::bench::kSmallPage, temp) != 1024) {
            fail("the anchor did not fetch the 1 KiB page");
          }
        }
      },
      kRounds, kRoundSeconds);
  printRow("fetch", m.nox * 1e6, m.anchor * 1e6, "us");
}

// Two entries of the one fetch differ by a frame of a few instructions, far
// less than a fetch's spread: more and longer rounds than the other rows.
constexpr unsigned kEntryRounds = 41;
constexpr double kEntryRoundSeconds = 0.06;

// nox_fetch (nox.h) of the 1 KiB page against nox::httpAccess of the same
// page: the C interface's frame over the one fetch.
void cFetchRow(int port) {
  nox::testing::InstallFolder install("bench-cfetch", "webfetch.dll");
  const Medians m = interleave(
      [port](unsigned count) {
        nox_fetch_request request = NOX_FETCH_REQUEST_INIT;
        request.host = "127.0.0.1";
        request.port = port;
        request.path = nox::bench::kSmallPage;
        for (unsigned i = 0; i < count; ++i) {
          nox_fetch_response response = NOX_FETCH_RESPONSE_INIT;
          if (nox_fetch(&request, &response) != NOX_OK || response.body_length != 1024) {
            fail("nox_fetch did not fetch the 1 KiB page");
          }
          nox_free(response.body);
        }
      },
      [port](unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
          if (nox::bench::noxFetch(port, nox::bench::kSmallPage) != 1024) {
            fail("nox::httpAccess did not fetch the 1 KiB page");
          }
        }
      },
      kEntryRounds, kEntryRoundSeconds);
  printRow("cfetch", m.nox * 1e6, m.anchor * 1e6, "us");
}

void logRow() {
  const std::string bytes = recordBytes();
  const Medians m = interleave(
      [](unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
          logOnce();
        }
      },
      [&bytes](unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
          if (!nox::bench::anchorLogRecord(bytes)) {
            fail("the anchor could not write to the log server's pipe");
          }
        }
      },
      kRounds, kRoundSeconds);
  // A failed delivery would have closed the gate, and the figure would be
  // that of dropped calls.
  if (!nox::allowLogSend()) {
    fail("debugLog could not deliver to the log server");
  }
  printRow("log", m.nox * 1e6, m.anchor * 1e6, "us");
}

// Records per side in a traced run.
constexpr int kLoggedRecords = 20;

void logCalls() {
  const std::string bytes = recordBytes();
  logOnce();  // the first record also looks up the program's file name
  nox::bench::anchorLogRecord(bytes);
  nox::bench::markTrace();
  for (int i = 0; i < kLoggedRecords; ++i) {
    logOnce();
  }
  nox::bench::markTrace();
  for (int i = 0; i < kLoggedRecords; ++i) {
    nox::bench::anchorLogRecord(bytes);
  }
  nox::bench::markTrace();
  std::printf("sample\tlog-records\t%d\n", kLoggedRecords);
}

void droppedRow() {
  logOnce();  // fails, since no server runs, and closes the gate
  if (nox::allowLogSend()) {
    fail("a log server is running: the gate stays open");
  }
  const Medians m = interleave(
      [](unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
          logOnce();
        }
      },
      [](unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
          nox::bench::noopLogCall(kLevel, kSource, kLine, kFormat, kHost, kPort, kReturned);
        }
      },
      kRounds * 2 + 1, kRoundSeconds);
  printRow("dropped", m.nox * 1e9, m.anchor * 1e9, "ns");
}

void peakSample(const char* side, int port) {
  nox::testing::InstallFolder install("bench-peak", "webfetch.dll");
  const bool nox = std::strcmp(side, "nox") == 0;
  // A small fetch first, so that the libraries that a fetch loads are in the
  // process before the baseline.
  if (nox ? nox::bench::noxFetch(port, nox::bench::kSmallPage) != 1024
          : nox::bench::anchorFetchIntoMemory(port, nox::bench::kSmallPage) != 1024) {
    fail("the warm-up fetch failed");
  }
  const std::size_t before = nox::bench::residentBytes();
  const long size = nox ? nox::bench::noxFetch(port, nox::bench::kLargePage)
                        : nox::bench::anchorFetchIntoMemory(port, nox::bench::kLargePage);
  const std::size_t peak = nox::bench::peakResidentBytes();
  if (size <= 0 || before == 0) {
    fail("the large fetch failed or the platform gives no memory figures");
  }
  std::printf("sample\tpeak-%s\t%.4f\n", side,
              static_cast<double>(peak - before) / static_cast<double>(size));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "fetch") {
    fetchRow(nox::bench::portArgument(argc, argv, 2));
  } else if (mode == "cfetch") {
    cFetchRow(nox::bench::portArgument(argc, argv, 2));
  } else if (mode == "log") {
    logRow();
  } else if (mode == "log-calls") {
    logCalls();
  } else if (mode == "dropped") {
    droppedRow();
  } else if (mode == "peak" && argc > 2 &&
             (std::strcmp(argv[2], "nox") == 0 || std::strcmp(argv[2], "curl") == 0)) {
    peakSample(argv[2], nox::bench::portArgument(argc, argv, 3));
  } else {
    std::fprintf(stderr,
                 "usage: nox_bench fetch PORT | cfetch PORT | log | log-calls | dropped | "
                 "peak nox|curl PORT\n");
    return 2;
  }
  return 0;
}
