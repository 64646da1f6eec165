#include "server/JavaLogLevel.h"

#include <gtest/gtest.h>

#include <string>

#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/tests/EmbeddedJava.h"

namespace com::veloq::zavuvivivu {
namespace {

TEST(JavaLogLevel, NothingHappensWithoutAVirtualMachine) {
  if (java::details::JAPI::enabled) GTEST_SKIP() << "a virtual machine already runs in this program";
  EXPECT_NO_THROW(setJavaLogLevel(6));
}

// The engine's Java classes are not on this virtual machine's class path:
// the look-up of the appender fails with the wrapper's exception, which the
// caller sees after the engine's own level has changed.
TEST(JavaLogLevel, WithAVirtualMachineTheAppenderIsLookedUp) {
  std::string why = java::testing::whyNoJava();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(java::testing::embeddedJava());
  try {
    setJavaLogLevel(6);
    FAIL() << "no exception";
  } catch (const java::JAPIException& e) {
    EXPECT_NE(std::string(e.what()).find("ZavuvivivuLogAppender"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
