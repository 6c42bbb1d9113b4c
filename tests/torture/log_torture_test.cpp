// log_torture_test.cpp - debugLog with every fault point failing in turn,
// with a log server listening and without one. A run returns, or lets
// std::bad_alloc leave; it never ends the process, and the next record after
// the faults arrives whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "log/logcl_Command.h"
#include "log/open_log_gate.h"
#include "support/log_capture/log_pipe_capture.h"
#include "torture/torture.h"

namespace nox {
namespace {

using testing::Ending;

Ending logOnce() {
  testing::openLogGate();
  {
    const testing::FaultScope faults;
    testing::logAsTheFetch();
  }
  return Ending::success;
}

TEST(LogTorture, WithTheServerListening) {
  testing::LogPipeCapture capture;
  ASSERT_TRUE(capture.ok()) << capture.error();
  const testing::TortureSize size = testing::torture(
      "debugLog with server", logOnce, [](Ending) {}, true);
  EXPECT_GT(size.points, 0u);
  // Whatever the faults did to the records before, the next one arrives whole.
  const std::size_t before = capture.connections().size();
  testing::openLogGate();
  debugLog(6, "s", 1, "after the faults");
  bool found = false;
  for (std::size_t count = before + 1; !found && count <= before + 100; ++count) {
    const auto connections = capture.waitForConnections(count, 10000);
    ASSERT_GE(connections.size(), count) << "the record after the faults never arrived";
    for (std::size_t i = before; i < connections.size() && !found; ++i) {
      const std::vector<std::string> fields = testing::recordFields(connections[i].bytes());
      found = fields.size() == 8 && fields[7].find("after the faults") != std::string::npos;
    }
  }
  EXPECT_TRUE(found);
}

TEST(LogTorture, WithoutAServer) {
  const testing::TortureSize size =
      testing::torture("debugLog without server", logOnce, [](Ending) {});
  EXPECT_GT(size.points, 0u);
}

}  // namespace
}  // namespace nox
