#include "java/applications/ZIvo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace com::veloq::zavuvivivu {
namespace {

// The registry never looks inside an application: stand-ins are addresses.
ZIvoApplication* standIn(int& storage) { return reinterpret_cast<ZIvoApplication*>(&storage); }

TEST(ZIvoTest, ApplicationsKeepTheirSizeWithTheSet) {
  ZIvo::Applications apps;
  int a, b;
  EXPECT_TRUE(apps.empty());
  EXPECT_TRUE(apps.addApplication(standIn(a), "A"));
  EXPECT_FALSE(apps.addApplication(standIn(a), "A"));
  EXPECT_TRUE(apps.addApplication(standIn(b), "B"));
  EXPECT_EQ(2u, apps.size());
  EXPECT_TRUE(apps.contains(standIn(b)));
  apps.removeApplication(standIn(b));
  apps.removeApplication(standIn(b));  // not loaded any more: ignored
  EXPECT_EQ(1u, apps.size());
  EXPECT_FALSE(apps.contains(standIn(b)));
  apps.removeApplication(standIn(a));
  EXPECT_TRUE(apps.empty());
}

TEST(ZIvoTest, ApplicationsAreFoundByTheirExactName) {
  ZIvo::Applications apps;
  int ticker, other;
  apps.addApplication(standIn(ticker), "Ticker");
  apps.addApplication(standIn(other), "Ticker2");
  const struct {
    const char* name;
    ZIvoApplication* expected;
  } cases[] = {{"Ticker", standIn(ticker)}, {"Ticker2", standIn(other)}, {"ticker", nullptr}, {"Tick", nullptr},
               {"", nullptr}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, apps.find(c.name).get()) << c.name;
  apps.removeApplication(standIn(ticker));
  EXPECT_FALSE(apps.find("Ticker"));
  apps.removeApplication(standIn(other));
}

// A native holds its application for the whole call: the deletion on the
// main context (remove, called before anything is freed) waits for it.
TEST(ZIvoTest, RemovingAnApplicationWaitsForTheNativesThatUseIt) {
  ZIvo::Applications apps;
  int app;
  apps.addApplication(standIn(app), "App");
  std::atomic<bool> removed{false};
  std::thread deleter;
  {
    ZIvo::Applications::Use first = apps.find("App");
    ZIvo::Applications::Use second = apps.find("App");
    ASSERT_TRUE(first && second);
    deleter = std::thread([&] {
      apps.removeApplication(standIn(app));
      removed = true;
    });
    // Out of the registry at once, so no new native finds it.
    while (apps.contains(standIn(app))) std::this_thread::yield();
    EXPECT_FALSE(apps.find("App"));
    EXPECT_FALSE(removed.load());
    ZIvo::Applications::Use moved(std::move(first));
    EXPECT_FALSE(removed.load());
  }
  deleter.join();
  EXPECT_TRUE(removed.load());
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
        ZIvoApplication* h = standIn(handles[t * 200 + i]);
        apps.addApplication(h, "App");
        { ZIvo::Applications::Use use = apps.find("App"); }
        apps.removeApplication(h);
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
