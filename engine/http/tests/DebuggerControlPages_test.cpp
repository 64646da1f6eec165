// The pages that switch the debugger, place and remove breakpoints, break
// on errors and control execution, called as the HTTP server calls them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/BreakpointRegistry.h"
#include "execution/ZavuvivivuSynch.h"
#include "interpreter/DebuggerFacade.h"
#include "platform/Platform.h"
#include "testsupport/DebugPageClient.h"
#include "testsupport/InjectionFixture.h"
#include "testsupport/LogLineRecorder.h"
#include "threads/AutoMutex.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::DebugPageClient;
constexpr auto GET = HTTPRequest::GET;
constexpr auto PUT = HTTPRequest::PUT;
constexpr auto DEL = HTTPRequest::DELETE;
// Has no slash at its end: requests for one breakpoint append "/" and the id, while placing and
// listing use it as it stands.
constexpr const char* kLocation = "/zavuvivivu/debug/breakpoint/location";

// The "id" texts of a list in order.
std::vector<std::string> listTexts(const POXNamedObject* object) {
  // Entries that are no properties are skipped and null gives an empty vector. The order is kept,
  // which the test on the order of ids relies on.
  std::vector<std::string> out;
  const auto* list = dynamic_cast<const POXList*>(object);
  for (size_t i = 0; list != nullptr && i < list->size(); ++i) {
    if (const auto* p = dynamic_cast<const POXProperty*>(list->at(i))) out.push_back(p->getValue());
  }
  return out;
}

// The "filebreakpoint" maps of a list, as property maps.
std::vector<std::map<std::string, std::string>> breakpointsOf(const POXNamedObject* object) {
  // A missing list and an empty one both come back as an empty vector.
  std::vector<std::map<std::string, std::string>> out;
  const auto* list = dynamic_cast<const POXList*>(object);
  for (size_t i = 0; list != nullptr && i < list->size(); ++i) out.push_back(testsupport::propertiesOf(list->at(i)));
  return out;
}

// Runs the pages against the one engine of the process. Breakpoints, the interpreter mode, the
// error switch and nooptimize are all state that would carry over into the next test, so TearDown
// puts them back.
class DebuggerControlPagesTest : public testsupport::InjectionFixture {
 protected:
  static void SetUpTestSuite() {
    InjectionFixture::SetUpTestSuite();
    // The index through which breakpoints find the actions of a file.
    ZavuvivivuAction::initLookup();
  }
  void SetUp() override {
    InjectionFixture::SetUp();
    // exchange sets the flag and hands back the old value in one step. Enabling the debugger is
    // refused while the flag is false.
    wasUnoptimised_ = ZavuvivivuImplementation::nooptimize.exchange(true);
  }
  void TearDown() override {
    // No breakpoint outlives its test's code.
    std::unique_ptr<BreakpointIterator> all(synch.breakpoints->getBreakpoints());
    // The ids are gathered first and removed afterwards, so the registry does not change under the
    // iterator.
    std::vector<unsigned> ids;
    for (; all->valid(); all->next()) ids.push_back(all->getId());
    for (unsigned id : ids) DebuggerFacade::removeBreakpoint(id);
    // Written directly rather than through toggleDebugger, which waits for locks and can throw. A
    // test that failed with the debugger on still leaves it off.
    synch.interpreterMode.store(0);
    synch.breakOnErrors.store(false);
    ZavuvivivuImplementation::nooptimize.store(wasUnoptimised_);
    InjectionFixture::TearDown();
  }

  // Injects text as file in a package of the test's own (unit_), with the
  // event Keep that its monitors listen for, so that they stay loaded
  // (a monitor goes with its last instance); asserts it compiled.
  void inject(const std::string& file, const std::string& text) {
    Lines warnings, errors;
    // Keep is declared on the first call of a test only. Later calls find unit_ set and add their
    // file to the same package, where the event already exists.
    if (unit_.empty()) {
      unit_ = package();
      printedBy([&] {
        engine().injectMonitor(("package " + unit_ + ";\nevent Keep {}\n").c_str(), warnings, errors, "keep.mon");
      });
      ASSERT_TRUE(errors.empty()) << errors.front();
    }
    printedBy([&] {
      engine().injectMonitor(("package " + unit_ + ";\n" + text).c_str(), warnings, errors, file.c_str());
    });
    ASSERT_TRUE(errors.empty()) << errors.front();
  }

  DebugPageClient::Answer putBreakpoint(const std::vector<std::pair<std::string, std::string>>& properties) {
    return pages.call(PUT, kLocation, DebugPageClient::request(properties));
  }

  // The engine's own shared state, not a copy: tests read it to confirm what a page did and take
  // its locks to get in a page's way.
  ZavuvivivuSynch& synch = *globalthreadsynch;
  DebugPageClient pages;
  // Empty until the first inject() picks the package, so a test must inject before it builds an
  // owner name from it.
  std::string unit_;

 private:
  bool wasUnoptimised_ = false;
};

TEST_F(DebuggerControlPagesTest, TheStatePageSwitchesTheDebuggerAndLogsIt) {
  // The last check compares the full list of warnings, so lines logged by earlier tests have to go
  // first.
  DebugPageClient::log().clear();
  EXPECT_EQ("false", pages.call(GET, "/zavuvivivu/debug/state").property("debug"));
  EXPECT_EQ(200u, pages.call(PUT, "/zavuvivivu/debug/state").status);
  EXPECT_TRUE(DebuggerFacade::debuggerState());
  EXPECT_EQ("true", pages.call(GET, "/zavuvivivu/debug/state").property("debug"));
  DebugPageClient::Answer off = pages.call(DEL, "/zavuvivivu/debug/state");
  EXPECT_EQ(200u, off.status);
  EXPECT_EQ("veloq-response", off.root());
  EXPECT_FALSE(DebuggerFacade::debuggerState());
  // An exact comparison: one line for each switch in order, and none at this level from the two
  // reads of the state.
  EXPECT_EQ((std::vector<std::string>{"Debugging enabled", "Debugging disabled"}),
            DebugPageClient::log().linesAt(logging::LoggingService::WARN));
}

TEST_F(DebuggerControlPagesTest, AnOptimisedEngineRefusesDebuggingWith403AndABusyOneWith408) {
  // Overrides what SetUp stored. TearDown still restores the value from before the test, because
  // that was saved separately.
  ZavuvivivuImplementation::nooptimize.store(false);
  DebugPageClient::Answer refused = pages.call(PUT, "/zavuvivivu/debug/state");
  EXPECT_EQ(403u, refused.status);
  EXPECT_EQ("Cannot execute request: Cannot start debugging: you must run the zavuvivivu with the -g argument to use "
            "the debugger",
            refused.reason);
  ZavuvivivuImplementation::nooptimize.store(true);
  // Someone holds the engine stopped: the switch gives up after a second.
  synch.restartLock.writeLock(0);
  // The lock is held by this very thread, so nothing can free it during the call, and the page can
  // only run into its time limit.
  DebugPageClient::Answer busy = pages.call(PUT, "/zavuvivivu/debug/state");
  // Released before the checks, so that a failing one cannot leave the engine locked for later
  // tests.
  synch.restartLock.writeUnlock();
  EXPECT_EQ(408u, busy.status);
  // The status is repeated in the body, so a client can read it from there as well as from the
  // response itself.
  EXPECT_EQ("408", busy.property("statuscode"));
  EXPECT_FALSE(DebuggerFacade::debuggerState());
}

TEST_F(DebuggerControlPagesTest, BreakpointsArePlacedListedAndRemovedByTheirPages) {
  inject("bp.mon",
         "monitor M {\n"                         // 2
         "  action onload() {\n"                 // 3
         "    integer i := 1;\n"                 // 4
         "\n"                                    // 5
         "    i := i + 2;\n"                     // 6
         "    on all Keep() {}\n"                // 7
         "  }\n"
         "}\n");
  // A line without code takes the next line that has some.
  DebugPageClient::Answer placed = putBreakpoint({{"filename", "bp.mon"}, {"line", "5"}, {"breakonce", "true"}});
  ASSERT_EQ(200u, placed.status) << placed.reason;
  const std::vector<std::string> ids = listTexts(placed.child("ids"));
  ASSERT_EQ(1u, ids.size());

  auto all = breakpointsOf(pages.call(GET, "/zavuvivivu/debug/breakpoint").child("breakpoints"));
  ASSERT_EQ(1u, all.size());
  EXPECT_EQ("bp.mon", all[0]["filename"]);
  // The list reports where the breakpoint landed, not the 5 that was asked for.
  EXPECT_EQ("6", all[0]["line"]);
  EXPECT_EQ(ids[0], all[0]["id"]);
  EXPECT_EQ("onload", all[0]["action"]);
  EXPECT_EQ(unit_ + ".M", all[0]["owner"]);
  EXPECT_EQ(32u, all[0]["filehash"].size());
  // The one-shot mark is on the plain list only.
  EXPECT_EQ("true", all[0]["breakonce"]);
  auto located = breakpointsOf(pages.call(GET, kLocation).child("breakpoints"));
  ASSERT_EQ(1u, located.size());
  // count() tells a missing property from an empty one; [] would give empty text for both.
  EXPECT_EQ(0u, located[0].count("breakonce"));
  // The entry comes alone.
  DebugPageClient::Answer one = pages.call(GET, std::string(kLocation) + "/" + ids[0]);
  auto entry = testsupport::propertiesOf(one.child("filebreakpoint"));
  EXPECT_EQ(ids[0], entry["id"]);
  EXPECT_EQ(0u, entry.count("breakonce"));

  // Removal works once. The same id then gets 422 when deleted again but 404 when read, so the two
  // methods report an unknown breakpoint differently.
  EXPECT_EQ(200u, pages.call(DEL, std::string(kLocation) + "/" + ids[0]).status);
  EXPECT_TRUE(breakpointsOf(pages.call(GET, "/zavuvivivu/debug/breakpoint").child("breakpoints")).empty());
  DebugPageClient::Answer gone = pages.call(DEL, std::string(kLocation) + "/" + ids[0]);
  EXPECT_EQ(422u, gone.status);
  EXPECT_EQ("No Such Breakpoint", gone.reason);
  EXPECT_EQ(404u, pages.call(GET, std::string(kLocation) + "/" + ids[0]).status);
}

TEST_F(DebuggerControlPagesTest, IdsOfOneRequestAreAnsweredLastPlacedFirst) {
  // Every action on one line gets a breakpoint of its own.
  inject("three.mon",
         "monitor T { action onload() { on all Keep() {} } action a() { print \"a\"; } action b() { print \"b\"; } "
         "action c() { print \"c\"; } }\n");
  DebugPageClient::Answer placed = putBreakpoint({{"filename", "three.mon"}, {"line", "2"}});
  ASSERT_EQ(200u, placed.status) << placed.reason;
  // The order of this list is what the test is about: breakpoints placed as 1 to 6 have to be
  // answered as 6, 5, 4, 3, 2, 1. Each id is therefore one more than the id after it.
  const std::vector<std::string> ids = listTexts(placed.child("ids"));
  // So do the monitor's start-up action and the listener's action.
  ASSERT_EQ(6u, ids.size());
  // The registry numbers them in the order they were placed.
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(std::stoul(ids[i - 1]), std::stoul(ids[i]) + 1);
}

TEST_F(DebuggerControlPagesTest, MalformedBreakpointRequestsAreRefusedAndChangeNothing) {
  inject("bad.mon", "monitor B { action onload() { on all Keep() {} } }\n");
  // The rows tell two kinds of refusal apart. A body of the wrong shape or without its "line" gets
  // 400; a readable one that names no place gets 422. An owner without an action counts as naming
  // none, just like a line on its own.
  struct Case {
    std::string body;
    unsigned status;
    std::string reason;
  } cases[] = {
      {DebugPageClient::request({{"line", "2"}}), 422,
       "Breakpoint not added: Must specify line and one of file name, file hash or owner/action pair."},
      {DebugPageClient::request({{"owner", "B"}, {"line", "2"}}), 422,
       "Breakpoint not added: Must specify line and one of file name, file hash or owner/action pair."},
      {DebugPageClient::request({{"filename", "bad.mon"}}), 400, "Malformed XML: map does not contain key \"line\""},
      {DebugPageClient::request({{"filename", "bad.mon"}, {"line", "x"}}), 422,
       "Breakpoint not processed: Cannot parse line number."},
      {DebugPageClient::request({{"filename", "nowhere.mon"}, {"line", "2"}}), 422,
       "Breakpoint not processed: Cannot find action."},
      {DebugPageClient::request({{"owner", "no.Such"}, {"action", "onload"}, {"line", "2"}}), 422,
       "Breakpoint not processed: Cannot find owner."},
      // A line that is no line, and one no action of the file reaches.
      {DebugPageClient::request({{"owner", unit_ + ".B"}, {"action", "onload"}, {"line", "-3"}}), 422,
       "Breakpoint not processed: Cannot parse line number."},
      {DebugPageClient::request({{"filename", "bad.mon"}, {"line", "9999"}}), 422,
       "Breakpoint not processed: Cannot find action."},
      {"<?xml version=\"1.0\"?><list name=\"veloq-request\"/>", 400,
       "Malformed XML: Expecting a \"map\" root element"},
      {"<?xml version=\"1.0\"?><map name=\"x\"><prop name=\"line\">2</prop></map>", 400,
       "Malformed XML: Expecting element named veloq-request"},
  };
  for (const Case& c : cases) {
    DebugPageClient::Answer a = pages.call(PUT, kLocation, c.body);
    EXPECT_EQ(c.status, a.status) << c.body;
    EXPECT_EQ(c.reason, a.reason) << c.body;
    // The body has to carry the same status as the response, for refusals too.
    EXPECT_EQ(std::to_string(c.status), a.property("statuscode"));
  }
  // Checked after the whole table, so a single row that placed a breakpoint in spite of its
  // refusal would show here.
  EXPECT_TRUE(breakpointsOf(pages.call(GET, kLocation).child("breakpoints")).empty());
  // The four ways to name no id: no segment, an empty one, zero, and a letter. Zero is a number,
  // yet it is refused as an id like the rest.
  for (const char* uri : {"/zavuvivivu/debug/breakpoint/location", "/zavuvivivu/debug/breakpoint/location/",
                          "/zavuvivivu/debug/breakpoint/location/0", "/zavuvivivu/debug/breakpoint/location/x"}) {
    DebugPageClient::Answer a = pages.call(DEL, uri);
    EXPECT_EQ(422u, a.status) << uri;
    EXPECT_EQ("Could not parse ID", a.reason) << uri;
  }
  EXPECT_EQ("Could not parse ID", pages.call(GET, std::string(kLocation) + "/").reason);
  // "breakonce" other than "true" makes an ordinary breakpoint.
  ASSERT_EQ(200u, putBreakpoint({{"owner", unit_ + ".B"}, {"action", "onload"}, {"line", "2"},
                                 {"breakonce", "TRUE"}}).status);
  // Read from the plain list, because the location list leaves the one-shot mark out for any
  // breakpoint and its absence there would prove nothing.
  auto all = breakpointsOf(pages.call(GET, "/zavuvivivu/debug/breakpoint").child("breakpoints"));
  ASSERT_EQ(1u, all.size());
  EXPECT_EQ(0u, all[0].count("breakonce"));
}

TEST_F(DebuggerControlPagesTest, ASegmentThatIsNotAWholeIdNamesNoBreakpoint) {
  inject("ids.mon",
         "monitor I { action onload() { on all Keep() {} } action a() { print \"a\"; } "
         "action b() { print \"b\"; } }\n");
  ASSERT_EQ(200u, putBreakpoint({{"filename", "ids.mon"}, {"line", "2"}}).status);
  const auto placed = breakpointsOf(pages.call(GET, kLocation).child("breakpoints"));
  // front() below needs at least one element.
  ASSERT_FALSE(placed.empty());
  const std::string id = placed.front().at("id");
  // Held in 64 bits so that adding 2^32 does not wrap. With id 7 the last two segments are
  // 4294967303, whose low 32 bits are 7, and -4294967289, which is also 7 modulo 2^32.
  const unsigned long long number = std::stoull(id);
  // Each would have read as the id by its leading digits or cut to 32 bits.
  const std::string segments[] = {
      id + "x", "+" + id, id + ".9", id + "e0", "0x" + id,
      std::to_string(number + (1ull << 32)), "-" + std::to_string((1ull << 32) - number),
  };
  for (const std::string& segment : segments) {
    // Both methods must read the segment strictly: a lenient GET would show a wrong entry, a
    // lenient DELETE would remove one that was not named.
    for (const auto method : {GET, DEL}) {
      DebugPageClient::Answer a = pages.call(method, std::string(kLocation) + "/" + segment);
      EXPECT_EQ(422u, a.status) << segment;
      EXPECT_EQ("Could not parse ID", a.reason) << segment;
    }
  }
  // The count shows that no refused DELETE removed anything, and the plain id still finds its
  // entry.
  EXPECT_EQ(placed.size(), breakpointsOf(pages.call(GET, kLocation).child("breakpoints")).size());
  EXPECT_EQ(200u, pages.call(GET, std::string(kLocation) + "/" + id).status);
}

// The test does not turn the debugger on first: the switch is accepted without it. The flag itself
// is checked beside the page, so the page cannot merely echo the request.
TEST_F(DebuggerControlPagesTest, BreakOnErrorsIsAPlainSwitch) {
  EXPECT_EQ("false", pages.call(GET, "/zavuvivivu/debug/breakpoint/errors").property("breakonerrors"));
  EXPECT_EQ(200u, pages.call(PUT, "/zavuvivivu/debug/breakpoint/errors").status);
  EXPECT_TRUE(synch.breakOnErrors.load());
  EXPECT_EQ("true", pages.call(GET, "/zavuvivivu/debug/breakpoint/errors").property("breakonerrors"));
  EXPECT_EQ(200u, pages.call(DEL, "/zavuvivivu/debug/breakpoint/errors").status);
  EXPECT_FALSE(synch.breakOnErrors.load());
}

TEST_F(DebuggerControlPagesTest, UnofferedPagesAnswer501AndEventBreakpointsCheckTheirRequestFirst) {
  // The method is part of a row because one address can answer differently by method: reading the
  // event page gives 501 at once, while placing an event breakpoint looks at the body first.
  struct Case {
    HTTPRequest::MethodType method;
    const char* uri;
  } cases[] = {
      {GET, "/zavuvivivu/debug/breakpoint/all-events"}, {PUT, "/zavuvivivu/debug/breakpoint/monitor-entry"},
      {DEL, "/zavuvivivu/debug/watch"},                 {GET, "/zavuvivivu/debug/breakpoint/event"},
      {PUT, "/zavuvivivu/debug/eval"},                  {PUT, "/zavuvivivu/debug/progress/complete"},
      {PUT, "/zavuvivivu/debug/progress/pump"},         {PUT, "/zavuvivivu/debug/progress/flush"},
  };
  for (const Case& c : cases) {
    DebugPageClient::Answer a = pages.call(c.method, c.uri);
    EXPECT_EQ(501u, a.status) << c.uri;
    EXPECT_EQ("Method Not Implemented", a.property("statusstring")) << c.uri;
  }
  // A complete request passes the check and reaches the 501. The empty map further down lacks
  // "eventexpression" and stops at 400 before that.
  const std::string event = DebugPageClient::request({{"eventexpression", "Tick()"}});
  EXPECT_EQ(501u, pages.call(PUT, "/zavuvivivu/debug/breakpoint/event", event).status);
  EXPECT_EQ(501u, pages.call(DEL, "/zavuvivivu/debug/breakpoint/event", event).status);
  EXPECT_EQ(400u, pages.call(PUT, "/zavuvivivu/debug/breakpoint/event", DebugPageClient::request({})).status);
}

TEST_F(DebuggerControlPagesTest, ExecutionControlNeedsTheDebuggerAndAStopToStepFrom) {
  // With the debugger off, all five are refused for that reason, before it matters whether there
  // is a position to step from.
  const char* controls[] = {"run", "stop", "step", "stepout", "stepover"};
  for (const char* control : controls) {
    DebugPageClient::Answer a = pages.call(PUT, std::string("/zavuvivivu/debug/progress/") + control);
    EXPECT_EQ(422u, a.status) << control;
    EXPECT_EQ("Debugger is disabled", a.reason) << control;
  }
  ASSERT_EQ(200u, pages.call(PUT, "/zavuvivivu/debug/state").status);
  // Running: run is accepted, steps have no position to step from.
  EXPECT_EQ(200u, pages.call(PUT, "/zavuvivivu/debug/progress/run").status);
  for (const char* step : {"step", "stepout", "stepover"}) {
    DebugPageClient::Answer a = pages.call(PUT, std::string("/zavuvivivu/debug/progress/") + step);
    EXPECT_EQ(422u, a.status) << step;
    EXPECT_EQ("Not at breakpoint", a.reason) << step;
  }
  // A stop request pauses the whole engine: still nothing to step from.
  EXPECT_EQ(200u, pages.call(PUT, "/zavuvivivu/debug/progress/stop").status);
  {
    // Held for the wait and let go at the end of the block, before the next page is called.
    AutoMutex lock(&synch.commandLock);
    // The engine stops some time after the request is answered, so the test waits for it. The
    // argument is a point in time, not a duration, and bounds the wait.
    ASSERT_TRUE(synch.wait_break(Platform::sysTime() + 5000));
    // Tells a stop asked for through the page from one with another cause.
    EXPECT_STREQ("request", synch.reason.load());
  }
  // atBreakpoint() is true although the step below is refused with "Not at breakpoint". The
  // function reports that the engine is held; a step also needs a place in the code to start from.
  EXPECT_TRUE(DebuggerFacade::atBreakpoint());
  EXPECT_EQ("Not at breakpoint", pages.call(PUT, "/zavuvivivu/debug/progress/step").reason);
  EXPECT_EQ(200u, pages.call(PUT, "/zavuvivivu/debug/progress/run").status);
  // The engine may still be leaving its stop when run has been answered, so the state is polled.
  // The deadline turns an engine that stays stopped into a failed check instead of a test that
  // hangs.
  const unsigned long deadline = Platform::sysTime() + 5000;
  while (DebuggerFacade::atBreakpoint() && Platform::sysTime() < deadline) std::this_thread::yield();
  EXPECT_FALSE(DebuggerFacade::atBreakpoint());
  // The engine runs again.
  EXPECT_EQ(Lines{"after"}, printedBy([&] {
              // The errors are not checked here: code that failed to compile would print nothing,
              // and the comparison with "after" would fail.
              Lines warnings, errors;
              engine().injectMonitor(("package " + package() + ";\nmonitor R { action onload() { print \"after\"; } }")
                                         .c_str(),
                                     warnings, errors, "after.mon");
            }));
  EXPECT_EQ(200u, pages.call(DEL, "/zavuvivivu/debug/state").status);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
