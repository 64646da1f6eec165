// Alone in its program: it needs a process in which no job was made yet.
#include <gtest/gtest.h>

#include "JobQueue.h"
#include "JobTestSupport.h"

namespace com::veloq::storage_plugin {
namespace {

TEST(JobIds, StartAtOneAndGrowByOneForJobsOfEveryKind) {
  ASSERT_EQ(Job::getNextId(), 1);
  testing::FunctionJob first([] { return std::string(); });
  EXPECT_EQ(first.getId(), 1);
  Job::Finished answered(true, "");
  EXPECT_EQ(answered.getId(), 2);
  JobQueue queue;
  queue.add_ref();
  queue.flush();  // the barrier takes 3
  queue.release();
  testing::FunctionJob next([] { return std::string(); });
  EXPECT_EQ(next.getId(), 4);
  Job::setNextId(500);
  testing::FunctionJob after([] { return std::string(); });
  EXPECT_EQ(after.getId(), 500);
  EXPECT_EQ(Job::getNextId(), 501);
}

}  // namespace
}  // namespace com::veloq::storage_plugin
