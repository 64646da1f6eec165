#include "connectivity/sdk/StatusReporter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PluginLogScope.h"
#include "StandInConnectivityHost.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using com::veloq::zavuvivivu::testsupport::PluginLogScope;
using com::veloq::zavuvivivu::testsupport::StandInConnectivityManager;
using com::veloq::zavuvivivu::testsupport::StandInEnvironment;
using Texts = std::vector<std::string>;

// A reporter over the stand-in host, whose store announces every change.
struct ReporterScope {
  PluginLogScope log;
  StandInEnvironment environment;
  StandInConnectivityManager host{&environment};
  StatusReporter reporter{&host};
};

TEST(SdkStatusReporter, PublishesOnlyWhenTheTextChanges) {
  ReporterScope s;
  auto item = s.reporter.createStatusItem("m.status", 5);
  EXPECT_EQ(s.environment.statuses()["user-m.status"], "5");
  item->setStatus(5);        // unchanged
  item->increment(0);        // unchanged
  item->setStatus("5");      // the same text
  item->setStatus("OK");
  item->setStatus("OK");
  item->increment(2);        // from the number 5, not from the text
  item->increment(-10);
  EXPECT_EQ(s.environment.announced(), (Texts{"m.status:->5", "m.status:5->OK", "m.status:OK->7",
                                              "m.status:7->-3"}));
  item.reset();
  EXPECT_EQ(s.environment.statuses().count("user-m.status"), 0u);
}

TEST(SdkStatusReporter, NumbersArePublishedInDecimalAcrossTheirRange) {
  ReporterScope s;
  auto item = s.reporter.createStatusItem("n", 0);
  const std::pair<int64_t, const char*> cases[] = {{INT64_MAX, "9223372036854775807"},
                                                   {INT64_MIN, "-9223372036854775808"},
                                                   {-1, "-1"},
                                                   {10, "10"}};
  for (const auto& [value, text] : cases) {
    item->setStatus(value);
    EXPECT_EQ(s.environment.statuses()["user-n"], text);
  }
  item->increment(-10);
  EXPECT_EQ(s.environment.statuses()["user-n"], "0");
}

TEST(SdkStatusReporter, ARefusedKeyThrowsNamingIt) {
  ReporterScope s;
  auto first = s.reporter.createStatusItem("dup", 0);
  try {
    s.reporter.createStatusItem("dup", 1);
    FAIL() << "a second item under the same key";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Failed to create status item 'dup' (ensure the key is unique and that this plug-in has not been "
                 "shutdown already)");
  }
  StatusReporter noHost(nullptr);
  EXPECT_THROW(noHost.createStatusItem("k", 0), std::runtime_error);
}

TEST(SdkStatusReporter, TheStatusMapIsPublishedAtDestructionWhenNotEmpty) {
  ReporterScope s;
  {
    StatusReporter empty(&s.host);
  }
  EXPECT_TRUE(s.environment.announced().empty());
  {
    StatusReporter reporter(&s.host);
    reporter.getStatusMap()[data_t("m.kpi")] = data_t("1,2");
  }
  EXPECT_EQ(s.environment.statuses()["user-m.kpi"], "1,2");
}

TEST(SdkStatusReporter, ConcurrentIncrementsAreNotLost) {
  ReporterScope s;
  auto item = s.reporter.createStatusItem("count", 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) item->increment();
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(s.environment.statuses()["user-count"], "4000");
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
