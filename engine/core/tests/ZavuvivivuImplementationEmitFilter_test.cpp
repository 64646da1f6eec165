// The emit filter and the input switch: whole filtered sets replaced by
// each request, the filter line, and out-of-band acceptance only for the
// exact words "on" and "true".
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "logging/LoggingService.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;
using logging::LoggingService;

TEST(EmitFilterTest, EachRequestReplacesTheWholeFilter) {
  testsupport::LogLineRecorder log(LoggingService::INFO);
  EXPECT_EQ(Engine::setEmitFilter({"a", "b"}), "");
  EXPECT_TRUE(log.has("Emit filter set to [a b]"));
  EXPECT_TRUE(Engine::isEmitFiltered("a"));
  EXPECT_TRUE(Engine::isEmitFiltered("b"));
  EXPECT_FALSE(Engine::isEmitFiltered("c"));
  EXPECT_FALSE(Engine::isEmitFiltered("ab"));

  Engine::setEmitFilter({"c"});
  EXPECT_FALSE(Engine::isEmitFiltered("a"));
  EXPECT_TRUE(Engine::isEmitFiltered("c"));

  Engine::setEmitFilter({});
  EXPECT_TRUE(log.has("Emit filter set to []"));
  EXPECT_FALSE(Engine::isEmitFiltered("c"));
  EXPECT_FALSE(Engine::isEmitFiltered(""));
}

TEST(EmitFilterTest, EmittersSeeEitherTheOldOrTheNewFilter) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread emitter([&] {
    while (!stop.load()) {
      // "kept" is never filtered; "gone" only while a filter holds it.
      if (Engine::isEmitFiltered("kept")) wrong.fetch_add(1);
      (void)Engine::isEmitFiltered("gone");
    }
  });
  for (int i = 0; i < 2000; ++i) Engine::setEmitFilter(i % 2 == 0 ? std::vector<std::string>{"gone", "x"} : std::vector<std::string>{});
  stop = true;
  emitter.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(Engine::isEmitFiltered("gone"));
}

TEST(SetOOBTest, OnlyOnAndTrueEnable) {
  struct Case {
    std::vector<std::string> args;
    bool enabled;
  };
  const Case cases[] = {{{"on"}, true}, {{"true"}, true}, {{"ON"}, false}, {{"yes"}, false}, {{}, false}};
  testsupport::LogLineRecorder log(LoggingService::INFO);
  for (const Case& c : cases) {
    Engine::oobEnabled = !c.enabled;
    EXPECT_EQ(Engine::setOOB(c.args), "");
    EXPECT_EQ(Engine::oobEnabled.load(), c.enabled) << (c.args.empty() ? "none" : c.args[0]);
  }
  EXPECT_TRUE(log.has("Setting out of band event delivery on"));
  EXPECT_TRUE(log.has("Setting out of band event delivery off"));
  Engine::oobEnabled = false;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
