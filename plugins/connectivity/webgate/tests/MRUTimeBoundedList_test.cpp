#include "MRUTimeBoundedList.h"

#include <gtest/gtest.h>

#include <string>

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

TEST(MRUTimeBoundedList, NewKeysAreReportedOnceWithinTheBound) {
  MRUTimeBoundedList<std::string> hosts(3600);
  const int64_t t = 1000000;
  EXPECT_TRUE(hosts.insertOrUpdate("A", t));
  EXPECT_FALSE(hosts.insertOrUpdate("A", t + 10));
  // B arrives 3601 s after A was last seen: A is expired after B's insert.
  EXPECT_TRUE(hosts.insertOrUpdate("B", t + 10 + 3601));
  EXPECT_EQ(hosts.size(), 1u);
  EXPECT_TRUE(hosts.insertOrUpdate("A", t + 10 + 3602));
}

TEST(MRUTimeBoundedList, ARecordExactlyAtTheBoundStays) {
  MRUTimeBoundedList<std::string> hosts(3600);
  hosts.insertOrUpdate("A", 0);
  EXPECT_TRUE(hosts.insertOrUpdate("B", 3600));
  EXPECT_EQ(hosts.size(), 2u);
  EXPECT_FALSE(hosts.insertOrUpdate("A", 3600));
}

TEST(MRUTimeBoundedList, ExpiryRunsAfterTheUpdateAndOnlyFromTheOldEnd) {
  MRUTimeBoundedList<std::string> hosts(10);
  hosts.insertOrUpdate("old", 0);
  hosts.insertOrUpdate("mid", 5);
  // "old" outlived the bound but comes back first: it is refreshed, not new.
  EXPECT_FALSE(hosts.insertOrUpdate("old", 100));
  // "mid" is now the least recently seen and goes.
  EXPECT_EQ(hosts.size(), 1u);
  EXPECT_TRUE(hosts.insertOrUpdate("mid", 101));
}

TEST(MRUTimeBoundedList, TheWallClockFormUsesTheCurrentTime) {
  MRUTimeBoundedList<std::string> hosts(3600);
  EXPECT_TRUE(hosts.insertOrUpdate("127.0.0.1"));
  EXPECT_FALSE(hosts.insertOrUpdate("127.0.0.1"));
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
