// The road of an event inside one process: a program injected through the
// engine facade hears the events that senders hand to sendEvents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "testsupport/InjectionFixture.h"
#include "testsupport/ReplayLogFile.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"

namespace com::veloq::zavuvivivu {
namespace {

class AcceptanceTest : public testsupport::InjectionFixture {
 protected:
  void TearDown() override {
    InjectionFixture::TearDown();
    NameStore::Locker lock;
    for (const char* name : {"AcceptanceM", "Tick"}) delete NameStore::root->getChild(name);
  }
};

TEST_F(AcceptanceTest, TheInjectedProgramPrintsTheOneMatchingTickSentThroughTheInput) {
  testsupport::ReplayLogFile log;
  Lines warnings, errors;
  engine().injectMonitor(
      "event Tick { string sym; integer qty; }\n"
      "monitor AcceptanceM { action onload() { on all Tick(sym=\"A\", qty > 10) as t { print \"got \" + t.toString(); } } }",
      warnings, errors, "acceptance.mon");
  ASSERT_TRUE(errors.empty()) << errors.front();
  const char* events[] = {"Tick(\"A\",11)", "Tick(\"B\",20)", "Tick(\"A\",5)"};
  const char* channels[] = {"", "", ""};
  Lines printed = printedBy([&] { engine().sendEvents({3, 1}, events, channels, 3, "acceptance", false, false); });
  EXPECT_EQ(printed, Lines{"got Tick(\"A\",11)"});
  // The input log holds the program; events on the default channel are
  // not recorded, only those on named channels.
  auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].tag, "MONF");
  EXPECT_EQ(records[0].second, "acceptance.mon");
}

TEST_F(AcceptanceTest, EventsOnANamedChannelReachAMonitorSubscribedToItAndAreRecorded) {
  testsupport::ReplayLogFile log;
  Lines warnings, errors;
  // The subscription is made when onload has run on the main context.
  printedBy([&] {
    engine().injectMonitor(
        "event Tick { string sym; integer qty; }\n"
        "monitor AcceptanceM { action onload() { monitor.subscribe(\"ticks\");\n"
        "  on all Tick(sym=\"A\", qty > 10) as t { print \"got \" + t.toString(); } } }",
        warnings, errors, nullptr);
  });
  ASSERT_TRUE(errors.empty()) << errors.front();
  const char* events[] = {"Tick(\"A\",11)", "Tick(\"A\",12)", "Tick(\"A\",13)"};
  const char* channels[] = {"ticks", "elsewhere", "ticks"};
  Lines printed = printedBy([&] { engine().sendEvents({3, 1}, events, channels, 3, "acceptance", false, false); });
  EXPECT_EQ(printed, (Lines{"got Tick(\"A\",11)", "got Tick(\"A\",13)"}));
  EXPECT_EQ(log.events(), (std::vector<std::string>{"3 \"ticks\",Tick(\"A\",11)", "3 \"ticks\",Tick(\"A\",13)"}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
