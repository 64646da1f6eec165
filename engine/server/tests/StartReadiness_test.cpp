// When a starting server is ready: its port open and its initialization list
// in, in either order, and the one announcement that says so.
#include "server/StartReadiness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace com::veloq::zavuvivivu {
namespace {

TEST(StartReadinessTest, TheAnnouncementComesOnceBothHoldInEitherOrder) {
  for (const bool portFirst : {true, false}) {
    SCOPED_TRACE(portFirst ? "port first" : "list first");
    StartReadiness readiness;
    int announced = 0;
    if (portFirst) {
      readiness.portOpen([&] { ++announced; });
      EXPECT_EQ(announced, 0) << "announced before the list was in";
      readiness.initializationListRead();
    } else {
      readiness.initializationListRead();
      EXPECT_EQ(announced, 0);
      readiness.portOpen([&] { ++announced; });
    }
    EXPECT_EQ(announced, 1);
    readiness.initializationListRead();
    EXPECT_EQ(announced, 1) << "announced again";
  }
}

TEST(StartReadinessTest, APortWithoutTheListIsNeverAnnounced) {
  StartReadiness readiness;
  bool announced = false;
  readiness.portOpen([&] { announced = true; });
  EXPECT_FALSE(announced);
}

// The list's thread and the start's thread meet: whichever comes second
// announces, and only once.
TEST(StartReadinessTest, TheTwoThreadsAnnounceOnceBetweenThem) {
  for (int round = 0; round < 200; ++round) {
    StartReadiness readiness;
    std::atomic<int> announced{0};
    std::thread list([&] { readiness.initializationListRead(); });
    readiness.portOpen([&] { announced.fetch_add(1); });
    list.join();
    ASSERT_EQ(announced.load(), 1) << "round " << round;
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
