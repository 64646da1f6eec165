// The pages that report where execution stands, over an invocation that
// the debugging interpreter holds stopped, a stop request, and a running
// engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "types/CodeSource.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/ZavuvivivuSynch.h"
#include "http/DebugHTTPHandlers.h"
#include "http/StopZavuvivivuJob.h"
#include "interpreter/DebugBreak.h"
#include "platform/Platform.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/DebugPageClient.h"
#include "testsupport/DebuggedRun.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/TestMonitor.h"
#include "threads/AutoMutex.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::BytecodeAssembler;
using testsupport::DebuggedRun;
using testsupport::DebugPageClient;
using testsupport::InterpreterHarness;
using Props = std::map<std::string, std::string>;
constexpr auto GET = HTTPRequest::GET;
constexpr auto PUT = HTTPRequest::PUT;

// The maps of a list as property maps, in order.
std::vector<Props> mapsOf(const POXNamedObject* object) {
  std::vector<Props> out;
  const auto* list = dynamic_cast<const POXList*>(object);
  for (size_t i = 0; list != nullptr && i < list->size(); ++i) {
    if (dynamic_cast<const POXMap*>(list->at(i)) != nullptr) out.push_back(testsupport::propertiesOf(list->at(i)));
  }
  return out;
}

// The properties directly in a list, by name.
Props listProperties(const POXNamedObject* object) {
  Props out;
  const auto* list = dynamic_cast<const POXList*>(object);
  for (size_t i = 0; list != nullptr && i < list->size(); ++i) {
    if (const auto* p = dynamic_cast<const POXProperty*>(list->at(i))) out[p->getName()] = p->getValue();
  }
  return out;
}

class DebuggerProgressPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wasUnoptimised_ = ZavuvivivuImplementation::nooptimize.exchange(true);
    synch.interpreterMode.store(ZavuvivivuSynch::kDebugMode);
  }
  void TearDown() override {
    synch.interpreterMode.store(0);
    synch.stoppedContext.store(nullptr);
    ZavuvivivuImplementation::nooptimize.store(wasUnoptimised_);
    EXPECT_TRUE(synch.restartLock.tryWrite());
    synch.restartLock.writeUnlock();
  }

  ZavuvivivuSynch& synch = *globalthreadsynch;
  DebugPageClient pages;

 private:
  bool wasUnoptimised_ = false;
};

TEST_F(DebuggerProgressPagesTest, EveryPageButTheRedirectNeedsTheDebugger) {
  synch.interpreterMode.store(0);
  const char* uris[] = {"/zavuvivivu/debug/progress/", "/zavuvivivu/debug/progress/running",
                        "/zavuvivivu/debug/progress/wait", "/zavuvivivu/debug/progress/stack/main",
                        "/zavuvivivu/debug/progress/locals/main;1"};
  for (const char* uri : uris) {
    DebugPageClient::Answer a = pages.call(GET, uri);
    EXPECT_EQ(422u, a.status) << uri;
    EXPECT_EQ("Debugger is disabled", a.reason) << uri;
  }
  EXPECT_EQ("Debugger is disabled", pages.call(PUT, "/zavuvivivu/debug/progress/wait").reason);
  DebugPageClient::Answer moved = pages.call(GET, "/zavuvivivu/debug/progress");
  EXPECT_EQ(301u, moved.status);
  EXPECT_EQ(std::string("http://") + DebugPageClient::kPermittedHost + "/zavuvivivu/debug/progress/", moved.location);
}

TEST_F(DebuggerProgressPagesTest, ARunningEngineIsReportedRunningAndWaitsTimeOut) {
  InterpreterHarness h;
  DebugPageClient::Answer progress = pages.call(GET, "/zavuvivivu/debug/progress/");
  ASSERT_EQ(200u, progress.status);
  std::vector<Props> entries = mapsOf(progress.child("progress"));
  bool listed = false;
  for (const Props& e : entries) {
    EXPECT_EQ("false", e.at("paused"));
    if (e.at("context") != h.context->getName()) continue;
    listed = true;
    EXPECT_EQ(std::to_string(h.context->getContextId()), e.at("contextid"));
    EXPECT_EQ(3u, e.size());  // no interpreter state: the short entry
  }
  EXPECT_TRUE(listed);
  EXPECT_EQ("true", pages.call(GET, "/zavuvivivu/debug/progress/running").property("running"));
  const unsigned long before = Platform::sysTime();
  DebugPageClient::Answer waited =
      pages.call(PUT, "/zavuvivivu/debug/progress/wait", DebugPageClient::request({{"timeout", "0"}}));
  EXPECT_EQ(204u, waited.status);
  EXPECT_EQ("Try again", waited.reason);
  EXPECT_EQ("not-suspended", waited.property("reason"));
  waited = pages.call(PUT, "/zavuvivivu/debug/progress/wait", DebugPageClient::request({{"timeout", "150"}}));
  EXPECT_EQ(204u, waited.status);
  EXPECT_GE(Platform::sysTime() - before, 150u);
  DebugPageClient::Answer malformed =
      pages.call(PUT, "/zavuvivivu/debug/progress/wait", "<?xml version=\"1.0\"?><map name=\"x\"/>");
  EXPECT_EQ(400u, malformed.status);
  EXPECT_EQ("Malformed XML: Expecting element named veloq-request", malformed.reason);
  // A timeout that is no whole number is refused, not waited by its digits.
  for (const char* text : {"5x", "1e3", "0x10", "5.5", "", "2147483648"}) {
    DebugPageClient::Answer refused =
        pages.call(PUT, "/zavuvivivu/debug/progress/wait", DebugPageClient::request({{"timeout", text}}));
    EXPECT_EQ(422u, refused.status) << text;
  }
  for (const char* text : {"+5", " 5 "}) {
    EXPECT_EQ(204u, pages.call(PUT, "/zavuvivivu/debug/progress/wait", DebugPageClient::request({{"timeout", text}}))
                        .status)
        << text;
  }
}

TEST_F(DebuggerProgressPagesTest, AStopRequestIsReportedByItsReasonAlone) {
  std::thread stopper([] {
    StopZavuvivivuJob job;
    job.runJob();
  });
  DebugPageClient::Answer waited = pages.call(GET, "/zavuvivivu/debug/progress/wait");
  EXPECT_EQ(200u, waited.status);
  EXPECT_EQ((Props{{"reason", "request"}}), testsupport::propertiesOf(waited.document->getRoot()));
  EXPECT_EQ("false", pages.call(GET, "/zavuvivivu/debug/progress/running").property("running"));
  for (const Props& e : mapsOf(pages.call(GET, "/zavuvivivu/debug/progress/").child("progress"))) {
    EXPECT_EQ("false", e.at("paused")) << "no context has a state to be paused in";
  }
  synch.debugger_request(ZavuvivivuSynch::DEBUG_RUN, true);
  stopper.join();
}

TEST_F(DebuggerProgressPagesTest, AStoppedContextWithoutAStateCannotBeInspectedByAWait) {
  InterpreterHarness h;
  ASSERT_TRUE(synch.restartLock.tryWrite());
  {
    AutoMutex lock(&synch.commandLock);
    synch.enterStopLocked(true, h.context.get(), "breakpoint");
  }
  DebugPageClient::Answer a = pages.call(GET, "/zavuvivivu/debug/progress/wait");
  EXPECT_EQ(503u, a.status);
  EXPECT_EQ("Could not inspect stopped thread", a.reason);
  EXPECT_EQ("503", a.property("statuscode"));
  {
    AutoMutex lock(&synch.commandLock);
    synch.leaveStopLocked();
  }
  synch.restartLock.writeUnlock();
}

TEST_F(DebuggerProgressPagesTest, ShutdownReleasesAWaitingClient) {
  std::thread waiter([this] {
    DebugPageClient::Answer a = pages.call(GET, "/zavuvivivu/debug/progress/wait");
    EXPECT_EQ(200u, a.status);
    EXPECT_EQ(1u, testsupport::propertiesOf(a.document->getRoot()).count("reason"));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  interruptAllDebugWaits();
  waiter.join();
  // Later waits return at once as well.
  EXPECT_EQ(200u, pages.call(PUT, "/zavuvivivu/debug/progress/wait", DebugPageClient::request({})).status);
  synch.stopped.store(false);
}

// An invocation stopped at its first instruction (line 7) by a step.
class StoppedContextTest : public DebuggerProgressPagesTest {
 protected:
  void SetUp() override {
    DebuggerProgressPagesTest::SetUp();
    source = CodeSource::Ref(new CodeSource(CodeSource::VUZEZEZOVUVER, "orders.viz/Orders.mon", "text"), "test");
    h.monitor->monitor->setSource(source.get());
    action = DebuggedRun::twoLineAction(h);
    run = std::make_unique<DebuggedRun>(h, action, std::vector<ZavuvivivuValue>{ZavuvivivuValue::fromInt(5)});
    ASSERT_TRUE(run->stopAtFirstInstruction());
  }
  void TearDown() override {
    run->resumeToEnd();
    EXPECT_FALSE(run->threw);
    h.monitor->monitor->setSource(nullptr);
    DebuggerProgressPagesTest::TearDown();
  }
  std::string id() const { return std::to_string(h.context->getContextId()); }

  InterpreterHarness h;
  CodeSource::Ref source;
  ZavuvivivuAction* action = nullptr;
  std::unique_ptr<DebuggedRun> run;
};

TEST_F(StoppedContextTest, ProgressAndWaitShowWhereTheContextStands) {
  std::vector<Props> entries = mapsOf(pages.call(GET, "/zavuvivivu/debug/progress/").child("progress"));
  Props stopped;
  for (const Props& e : entries) {
    if (e.at("context") == h.context->getName()) stopped = e;
  }
  EXPECT_EQ("true", stopped["paused"]);
  EXPECT_EQ("step", stopped["reason"]);
  EXPECT_EQ(action->getName(), stopped["action"]);
  EXPECT_EQ(h.monitor->monitor->getFullName(), stopped["owner"]);
  EXPECT_EQ(h.monitor->monitor->getFullName(), stopped["monitor"]);
  EXPECT_EQ("monitor", stopped["type"]);
  EXPECT_EQ("7", stopped["line"]);
  EXPECT_EQ(std::to_string(h.instance->getId()), stopped["instance"]);
  // A package member's name shows only past the package's ".viz/".
  EXPECT_EQ("Orders.mon", stopped["filename"]);
  EXPECT_EQ(source->getHash(), stopped["filehash"]);

  DebugPageClient::Answer waited = pages.call(GET, "/zavuvivivu/debug/progress/wait");
  EXPECT_EQ(200u, waited.status);
  Props entry = testsupport::propertiesOf(waited.child("contextprogress"));
  EXPECT_EQ("true", entry["paused"]);
  EXPECT_EQ(id(), entry["contextid"]);
  EXPECT_EQ("false", pages.call(GET, "/zavuvivivu/debug/progress/running").property("running"));
}

TEST_F(StoppedContextTest, ANameEndingInsideThePackageSeparatorShowsEmpty) {
  // Five characters past ".viz" lie beyond the end of these names.
  for (const char* name : {"short.viz", "short.viz/"}) {
    CodeSource::Ref odd(new CodeSource(CodeSource::VUZEZEZOVUVER, name, "text"), "test");
    h.monitor->monitor->setSource(odd.get());
    DebugPageClient::Answer waited = pages.call(GET, "/zavuvivivu/debug/progress/wait");
    ASSERT_EQ(200u, waited.status) << name;
    EXPECT_EQ("", testsupport::propertiesOf(waited.child("contextprogress"))["filename"]) << name;
  }
  h.monitor->monitor->setSource(source.get());
}

TEST_F(StoppedContextTest, TheStackIsShownByAddressOrAsTheStoppedOne) {
  for (const std::string& address : {std::string(""), "id:" + id(), h.context->getName()}) {
    DebugPageClient::Answer a = pages.call(GET, "/zavuvivivu/debug/progress/stack/" + address);
    ASSERT_EQ(200u, a.status) << address << " " << a.reason;
    Props stack = listProperties(a.child("stack"));
    EXPECT_EQ(id(), stack["contextid"]) << address;
    EXPECT_EQ(h.monitor->monitor->getFullName(), stack["monitor"]);
    EXPECT_EQ(std::to_string(h.instance->getId()), stack["mthreadid"]);
    std::vector<Props> frames = mapsOf(a.child("stack"));
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(action->getName(), frames[0]["action"]);
    EXPECT_EQ("7", frames[0]["lineno"]);
    EXPECT_EQ("monitor", frames[0]["type"]);
    EXPECT_EQ("Orders.mon", frames[0]["filename"]);
  }
  EXPECT_EQ(404u, pages.call(GET, "/zavuvivivu/debug/progress/stack/a/b").status);
  EXPECT_EQ(301u, pages.call(GET, "/zavuvivivu/debug/progress/stack").status);
  DebugPageClient::Answer unknown = pages.call(GET, "/zavuvivivu/debug/progress/stack/no-such-context");
  EXPECT_EQ(422u, unknown.status);
  EXPECT_EQ("Invalid context name: 'no-such-context'", unknown.reason);
}

TEST_F(StoppedContextTest, LocalsFollowTheSemicolonRules) {
  const std::string base = "/zavuvivivu/debug/progress/locals/";
  struct Case {
    std::string address;
    unsigned status;
    std::string reason;
    size_t variables;
  } cases[] = {
      {"", 200, "OK", 2},
      {"id:" + id() + ";0", 200, "OK", 2},
      {h.context->getName() + ";", 200, "OK", 2},
      {h.context->getName() + ";+0", 200, "OK", 2},
      {"id:" + id() + ";5", 200, "OK", 0},
      // A leading minus wraps: a frame far past the stack.
      {"id:" + id() + ";-1", 200, "OK", 0},
      {"main;;x", 422, "Too many URI parameters: main;;x", 0},
      {"main;x", 422, "Invalid stack frame id: x", 0},
      {"main;4294967296", 422, "Invalid stack frame id: 4294967296", 0},
      {"main;-", 422, "Invalid stack frame id: -", 0},
      {"no-such-context;0", 422, "Invalid context name: 'no-such-context'", 0},
  };
  for (const Case& c : cases) {
    DebugPageClient::Answer a = pages.call(GET, base + c.address);
    EXPECT_EQ(c.status, a.status) << c.address;
    EXPECT_EQ(c.reason, a.reason) << c.address;
    if (c.status != 200) continue;
    std::vector<Props> variables = mapsOf(a.child("locals"));
    ASSERT_EQ(c.variables, variables.size()) << c.address;
    if (c.variables == 0) continue;
    EXPECT_EQ("5", variables[0]["value"]);
    EXPECT_EQ("integer", variables[0]["type"]);
  }
  EXPECT_EQ(404u, pages.call(GET, base + "a/b").status);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
