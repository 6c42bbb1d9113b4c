// log_capture_environment.h - one log capture for a whole test program: the
// log server stands for the program, made before its first test and gone
// after its last, since a delivery that fails would close the log client's
// gate for the calls that follow.
#ifndef NOX_TESTS_SUPPORT_LOG_CAPTURE_ENVIRONMENT_H
#define NOX_TESTS_SUPPORT_LOG_CAPTURE_ENVIRONMENT_H

#include <gtest/gtest.h>

#include "support/log_capture/log_capture.h"

namespace nox::testing {

// Sets `*capture` to the program's capture for the life of the tests.
// Register with ::testing::AddGlobalTestEnvironment.
class LogCaptureEnvironment : public ::testing::Environment {
 public:
  explicit LogCaptureEnvironment(LogCapture** capture) : capture_(capture) {}
  void SetUp() override { *capture_ = new LogCapture(); }
  void TearDown() override {
    delete *capture_;
    *capture_ = nullptr;
  }

 private:
  LogCapture** capture_;
};

}  // namespace nox::testing

#endif  // NOX_TESTS_SUPPORT_LOG_CAPTURE_ENVIRONMENT_H
