/*
 * Exits child processes and matches what they print to stderr: the message appears if the init
 * flag is still set at exit.
 */
#include "message/ShutdownCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace com::veloq::message {
namespace {

TEST(ShutdownCheckDeathTest, ExitWithoutShutdownPrintsTheLineOnce) {
  // This style runs the test binary afresh for the child, so the flag set there does not reach
  // this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ShutdownCheck::setInitDone(true);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^\nruntime error: Application has not called engineShutdown\\(\\) method\n$");
}

TEST(ShutdownCheckDeathTest, ExitAfterShutdownOrWithoutStartPrintsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(
      {
        ShutdownCheck::setInitDone(true);
        ShutdownCheck::setInitDone(false);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace com::veloq::message
