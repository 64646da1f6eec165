/*
 * Sets the global queue count to 7 and expects the client to allow as many jobs, then restores the
 * count, which other tests in the process share.
 */
#include "execution/RouterSchedulerClient.h"

#include <gtest/gtest.h>

#include "execution/SchedulableQueue.h"

namespace com::veloq::zavuvivivu {
namespace {

TEST(RouterSchedulerClientTest, AsManyJobsAsQueuesAndAlwaysPreemptible) {
  RouterSchedulerClient client;
  uint64_t saved = SchedulableQueue::numExistingQueues.load();
  SchedulableQueue::numExistingQueues.store(7);
  EXPECT_EQ(client.maxNumJobs(), 7u);
  SchedulableQueue::numExistingQueues.store(saved);
  EXPECT_TRUE(client.consumersArePreemptible());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
