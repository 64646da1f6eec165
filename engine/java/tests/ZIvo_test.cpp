#include "java/ZIvo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace com::veloq::zavuvivivu {
namespace {

TEST(ZIvoTest, ApplicationsKeepTheirSizeWithTheSet) {
  ZIvo::Applications apps;
  int a, b;
  EXPECT_TRUE(apps.empty());
  EXPECT_TRUE(apps.add(&a));
  EXPECT_FALSE(apps.add(&a));
  EXPECT_TRUE(apps.add(&b));
  EXPECT_EQ(2u, apps.size());
  EXPECT_TRUE(apps.contains(&b));
  apps.remove(&b);
  apps.remove(&b);  // not loaded any more: ignored
  EXPECT_EQ(1u, apps.size());
  EXPECT_FALSE(apps.contains(&b));
  apps.remove(&a);
  EXPECT_TRUE(apps.empty());
}

// Dispatch reads the size on every event while applications come and go.
TEST(ZIvoTest, SizeIsReadWithoutTheLockWhileOthersChangeTheSet) {
  ZIvo::Applications apps;
  std::vector<int> handles(4 * 200);
  std::vector<std::thread> loaders;
  for (int t = 0; t < 4; ++t) {
    loaders.emplace_back([&apps, &handles, t] {
      for (int i = 0; i < 200; ++i) {
        const void* h = &handles[t * 200 + i];
        apps.add(h);
        apps.remove(h);
      }
    });
  }
  std::size_t seen = 0;
  for (int i = 0; i < 1000; ++i) seen = std::max(seen, apps.size());
  for (auto& loader : loaders) loader.join();
  EXPECT_LE(seen, 4u);
  EXPECT_TRUE(apps.empty());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
