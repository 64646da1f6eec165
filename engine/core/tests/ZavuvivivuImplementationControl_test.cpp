// Engine-control requests: receive connections through the environment,
// code coverage, the persistent id counter, the index walk, persisting now
// and the channel cache, each reached by its request name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "interpreter/CoverageReport.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RecordingChannelNotifier.h"
#include "testsupport/RecordingEnvironment.h"
#include "testsupport/RecordingPersistenceThread.h"
#include "testsupport/RozRunner.h"
#include "testsupport/RefusalOf.h"

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;
using Lines = std::vector<std::string>;

// Answers its receive-connection changes with reply (null: none), as a
// connection manager does that has something to say.
class AnsweringEnvironment : public testsupport::RecordingEnvironment {
 public:
  // Each override lets the base class record the call and then replaces its result. Overriding one
  // overload hides the others of that name, which is why the using declaration follows.
  char* addReceiveConnection(const char* text) override { return answer(RecordingEnvironment::addReceiveConnection(text)); }
  using RecordingEnvironment::addReceiveConnection;
  char* removeReceiveConnection(const char* text) override {
    return answer(RecordingEnvironment::removeReceiveConnection(text));
  }
  char* setReceiveConnections(const char* text) override {
    return answer(RecordingEnvironment::setReceiveConnections(text));
  }
  std::string getReceiveConnections(const char* text) override {
    // Called only for its record; the answer is made here, with a prefix that shows the text came
    // through this object.
    RecordingEnvironment::getReceiveConnections(text);
    return "listed:" + std::string(text);
  }
  // Read anew at each call, so a test can change it between two requests. The pointer is not
  // owned, and answer() copies the text.
  const char* reply = nullptr;

 private:
  // Takes over the base class's result and releases it; free accepts null. The copy from strdup
  // belongs to the caller, who must release it with free.
  char* answer(char* recorded) {
    free(recorded);
    return reply != nullptr ? strdup(reply) : nullptr;
  }
};

class ControlTest : public ::testing::Test {
 protected:
  // doRequest finds its handlers by name, so they are registered once, before the first test of
  // this suite runs.
  static void SetUpTestSuite() { Engine::initializeRequests(); }

  static std::string request(const std::string& name, const Lines& args = {}) {
    return Engine::getImpl()->doRequest(name, args, "tester");
  }

  // Must stay declared before installed, which refers to it: the environment is then built first
  // and destroyed last. A new one for each test starts with an empty list of calls.
  AnsweringEnvironment environment;
  testsupport::RecordingEnvironment::Installed installed{environment};
};

TEST_F(ControlTest, ReceiveConnectionRequestsReachTheEnvironment) {
  // Only the first argument reaches the environment, as the recorded "add host:1" shows.
  EXPECT_EQ(request("addReceiveConnection", {"host:1", "ignored"}), "");
  EXPECT_EQ(request("removeReceiveConnection", {"host:1"}), "");
  environment.reply = "Operation in progress";
  EXPECT_EQ(request("setReceiveConnections", {"a:1,b:2"}), "Operation in progress");
  // Without an argument the call still goes through, recorded as "set " with nothing behind it.
  // Adding and removing behave differently, as the next test shows.
  EXPECT_EQ(request("setReceiveConnections"), "Operation in progress");
  // The listing joins its arguments with a space, so "with" and "words" arrive as the one text
  // "with words".
  EXPECT_EQ(request("getReceiveConnections", {"with", "words"}), "listed:with words");
  EXPECT_EQ(environment.receiveConnectionCalls(),
            (Lines{"add host:1", "remove host:1", "set a:1,b:2", "set ", "get with words"}));
}

TEST_F(ControlTest, AddingOrRemovingWithoutAConnectionChangesNothing) {
  EXPECT_EQ(request("addReceiveConnection"), "");
  EXPECT_EQ(request("removeReceiveConnection"), "");
  EXPECT_TRUE(environment.receiveConnectionCalls().empty());
}

TEST_F(ControlTest, WithoutAnEnvironmentTheChangesAreNotSupported) {
  // Taken away after the fixture has installed it, so the requests run with no environment at all.
  Engine::environment = nullptr;
  EXPECT_EQ(request("addReceiveConnection", {"host:1"}), "Not supported");
  EXPECT_EQ(request("removeReceiveConnection", {"host:1"}), "Not supported");
  EXPECT_EQ(request("setReceiveConnections", {"host:1"}), "Not supported");
  // The listing does not answer "Not supported" as the three changes do.
  EXPECT_EQ(request("getReceiveConnections"), "");
}

TEST_F(ControlTest, ThePersistentIdIsTheCountersNextValue) {
  EXPECT_EQ(request("getCurrentPersistentId"), std::to_string(Context::nextObjId.load()));
  // Moving the counter between the two requests shows that the answer is read from it each time
  // and not remembered.
  Context::nextObjId += 5;
  EXPECT_EQ(request("getCurrentPersistentId", {"ignored"}), std::to_string(Context::nextObjId.load()));
}

// Without persistence there is no snapshot to take: an empty answer would
// pass for one. An argument is refused as well, with persistence or not.
TEST_F(ControlTest, PersistingNowWithoutPersistenceOrWithAnArgumentIsRefused) {
  // A refusal quotes the request with its arguments in angle brackets and then gives the reason,
  // so the same request reads differently with and without "x".
  EXPECT_EQ(testsupport::refusalOf([] { return request("doPersistNow"); }),
            "Request <doPersistNow> refused: persistence is off (the server was started without -P)");
  EXPECT_EQ(testsupport::refusalOf([] { return request("doPersistNow", {"x"}); }),
            "Request <doPersistNow x> refused: doPersistNow takes no argument: x");
  // With persistence present, the argument is the only ground left for a refusal. The results are
  // kept in locals and checked after uninstall, so a failed check cannot leave the recording
  // thread installed.
  auto thread = testsupport::RecordingPersistenceThread::install();
  const std::string refusal = testsupport::refusalOf([] { return request("doPersistNow", {"x"}); });
  const int snapshots = thread->snapshots();
  testsupport::RecordingPersistenceThread::uninstall();
  EXPECT_EQ(refusal, "Request <doPersistNow x> refused: doPersistNow takes no argument: x");
  EXPECT_EQ(snapshots, 0);
}

TEST_F(ControlTest, TheIndexWalkVisitsEveryInstanceWithTheWorldStopped) {
  testsupport::RozRunner roz;
  // onload sets up a listener and spawns a second instance, so the walk has live monitors to
  // visit.
  ASSERT_TRUE(roz.run("event E {} monitor M { action onload() { on all E() { } spawn more(); } action more() { } }")
                  .errors.empty());
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  EXPECT_EQ(request("checkIndexAll"), "");
  bool walked = false;
  for (const std::string& line : log.lines()) {
    // The last line with this start decides: a count of 2 sets walked to true and a count of 0
    // sets it to false. The exact number is left open.
    if (line.rfind("checkIndexAll visited ", 0) == 0) walked = line != "checkIndexAll visited 0 monitor instances";
  }
  EXPECT_TRUE(walked) << testing::PrintToString(log.lines());
}

TEST_F(ControlTest, FlushingTheChannelCacheReannouncesTheChannelsInUse) {
  auto notified = testsupport::RecordingChannelNotifier::install();
  ChannelLifecycleNotifier::created("flushed.in", ChannelLifecycleNotifier::HOSTWARDS);
  // Drops the announcement that created() itself has just caused, so the one call expected below
  // can only come from the flush.
  notified->clear();
  EXPECT_EQ(request("flushChannelCache", {"ignored"}), "");
  EXPECT_EQ(notified->calls(), Lines{"created host flushed.in"});
}

TEST_F(ControlTest, PersistingNowWaitsForASnapshotOfThePersistenceThread) {
  auto thread = testsupport::RecordingPersistenceThread::install();
  EXPECT_EQ(request("doPersistNow"), "");
  // Read before uninstall, as in the refusal test above, but here the request has no argument and
  // must lead to exactly one snapshot.
  const int snapshots = thread->snapshots();
  testsupport::RecordingPersistenceThread::uninstall();
  EXPECT_EQ(snapshots, 1);
}

// Last: switching coverage on leaves the engine unoptimised for good.
TEST_F(ControlTest, CodeCoverageIsSwitchedByAnyCaseAndReportedWhileOn) {
  EXPECT_EQ(request("codeCoverage"), "Code-coverage disabled");
  EXPECT_EQ(testsupport::refusalOf([] { return request("codeCoverage", {"dump"}); }),
            "Request <codeCoverage dump> refused: Code-coverage not enabled");
  // The command is put in lower case before it is looked up: the reason says "sideways", while the
  // quoted request keeps "Sideways". This is also why "ON" works below.
  EXPECT_EQ(testsupport::refusalOf([] { return request("codeCoverage", {"Sideways"}); }),
            "Request <codeCoverage Sideways> refused: Unknown code-coverage command: sideways");
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  EXPECT_EQ(request("codeCoverage", {"ON"}), "");
  EXPECT_TRUE(log.has("Enabling code-coverage reporting (disables optimisations)"));
  EXPECT_EQ(request("codeCoverage"), "Code-coverage enabled");
  // Only the heading is compared, since the rows depend on what has been loaded by then.
  EXPECT_EQ(request("codeCoverage", {"dump"}).rfind("COVERAGE", 0), 0u);
  // A file name limits the report to that file; with one that matches nothing, the heading line is
  // all that remains.
  EXPECT_EQ(request("codeCoverage", {"dump", "no-such-file.mon"}), "COVERAGE\n");
  EXPECT_EQ(request("codeCoverage", {"off"}), "");
  EXPECT_TRUE(log.has("Disabling code-coverage reporting"));
  // Looks at the report object itself, so the test does not rest on the request's own answers
  // alone.
  EXPECT_FALSE(CoverageReport::coverageReport.isEnabled());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
