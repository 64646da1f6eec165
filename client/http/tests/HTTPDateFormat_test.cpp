/*
 * Checks that HTTPDateFormat turns milliseconds since 1970 into the fixed-width HTTP date, also
 * from several threads.
 */
#include "http/HTTPDateFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace com::veloq {
namespace {

TEST(HTTPDateFormatTest, FormatsInGMTWithEnglishNames) {
  // 2008-01-01 13:00:00 UTC.
  EXPECT_EQ(HTTPDateFormat::format(1199192400000ull), "Tue, 01 Jan 2008 13:00:00 GMT");
  EXPECT_EQ(HTTPDateFormat::format(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  const std::string now = HTTPDateFormat::now();
  // The width never varies: "Tue, 01 Jan 2008 13:00:00 GMT" has 29 characters.
  EXPECT_EQ(now.size(), 29u) << now;
  EXPECT_EQ(now.substr(now.size() - 4), " GMT");
}

TEST(HTTPDateFormatTest, ThreadsFormatAtOnce) {
  // Threads count mismatches here, and the one check follows after all are joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i)
        if (HTTPDateFormat::format(1199192400000ull) != "Tue, 01 Jan 2008 13:00:00 GMT") ++wrong;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace com::veloq
