#include "message/ExchangeUtil.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace com::veloq {
namespace {

TEST(ExchangeUtilTest, IdsAreUniqueAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 10000;
  std::vector<std::vector<uint64_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&taken, t] {
      for (int i = 0; i < kPerThread; ++i) taken[t].push_back(ExchangeUtil::getId());
    });
  for (std::thread& t : threads) t.join();
  std::set<uint64_t> all;
  for (const auto& ids : taken) {
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]);
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace com::veloq
