#include "logging/ProcessLoggerSetter.h"

#include <gtest/gtest.h>

#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "threads/Thread.h"

namespace com::veloq {
namespace {

TEST(ProcessLoggerSetterTest, InstallsTreeAndRemakesCategoryLoggers) {
  // Never destroyed: loggers made over it may be used until the end. Kept in
  // a static so that the leak checker sees it as still reachable.
  static auto* const tree = new logging::TreeLoggingService();
  transport::setLogger(tree);
  EXPECT_EQ(transport::logger, tree);
  ASSERT_NE(transport::msgliblogger, nullptr);
  EXPECT_EQ(transport::msgliblogger->category(), "veloq.messaging");
  EXPECT_EQ(transport::msgliblogger->node(), tree->findLogger("veloq.messaging"));
  EXPECT_EQ(Thread::logger(), tree);
}

TEST(ProcessLoggerSetterTest, NullRestoresTheTreeMadeAtLoad) {
  auto* tree = new logging::TreeLoggingService();
  transport::setLogger(tree);
  transport::setLogger(nullptr);
  EXPECT_EQ(transport::logger, transport::defaultLogger);
  EXPECT_EQ(transport::msgliblogger->node(), transport::defaultLogger->findLogger("veloq.messaging"));
  delete tree;  // the setter never owns the trees it is given
}

}  // namespace
}  // namespace com::veloq
