#include "engineclient/ZavuvivivuManagementImplementation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../threads/tests/ProcessLogCapture.h"
#include "FakeEngineProcess.h"
#include "engineclient/EngineException.h"
#include "engineclient/ZavuvivivuStatusImplementation.h"
#include "message/MessagingException.h"
#include "testsupport/ports/FreePort.h"
#include "vqengineclient/EngineClient.h"

namespace com::veloq::zavuvivivu::corba {
namespace {

using engine::EngineManagement;
using com::veloq::testsupport::FakeEngineProcess;
using com::veloq::testsupport::FakeEngineScript;

// The library is initialised once for the whole program, after the log
// capture is installed (the logger is set before any thread logs).
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    testing::processLogCapture();
    engine::engineInit("clientTest");
  }
  void TearDown() override { engine::engineShutdown(); }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// A connection to a fake engine, disconnected at the end.
struct Connection {
  explicit Connection(EngineManagement* m) : management(m) {}
  ~Connection() { engine::disconnectFromEngine(management); }
  EngineManagement* operator->() const { return management; }
  ZavuvivivuManagementImplementation* impl() const {
    return dynamic_cast<ZavuvivivuManagementImplementation*>(management);
  }
  EngineManagement* management;
};

Connection connectTo(const FakeEngineProcess& engine) {
  return Connection(engine::connectToEngine("127.0.0.1", engine.port(), false, nullptr));
}

template <typename Call>
std::string failureOf(Call call) {
  try {
    call();
  } catch (const EngineException& e) {
    return e.what();
  }
  return "<none>";
}

std::vector<std::string> warningsOf(char** warnings) {
  std::vector<std::string> texts;
  for (char** w = warnings; *w != nullptr; ++w) texts.emplace_back(*w);
  engine::deleteWarnings(warnings);
  return texts;
}

bool hasRecord(const std::vector<std::string>& records, const std::string& line) {
  for (const std::string& r : records)
    if (r == line) return true;
  return false;
}

std::string statusPage(const char* missing) {
  std::string page = "<map name=\"veloq-response\">";
  for (const char* const* name = engine::ZavuvivivuStatusImplementation::knownProperties(); *name != nullptr; ++name)
    if (std::string(*name) != missing) page += std::string("<prop name=\"") + *name + "\">7</prop>";
  return page + "</map>";
}

FakeEngineScript withErrors(std::vector<std::pair<int, std::string>> errors) {
  FakeEngineScript script;
  for (auto& [level, text] : errors) script.errors.emplace(1, FakeEngineScript::Error{level, text});
  return script;
}

// The first message of a fresh connection carries 1; its reports decide
// the injection's result.
TEST(ZavuvivivuManagementImplementationTest, InjectionErrorsAreJoinedByNewlines) {
  FakeEngineProcess engine(withErrors({{3, "e1"}, {2, "w"}, {4, "e2"}}));
  Connection connection = connectTo(engine);
  std::unique_ptr<engine::VuzezezOvuver, void (*)(engine::VuzezezOvuver*)> script(
      engine::createVuzezezOvuver("monitor m {}"), engine::deleteVuzezezOvuver);
  try {
    connection->injectVuzezezOvuverWithWarnings(*script);
    FAIL() << "no exception";
  } catch (const engine::EngineExceptionWarnings& e) {
    EXPECT_STREQ(e.what(), "e1\ne2");
    ASSERT_NE(e.getWarnings(), nullptr);
    EXPECT_STREQ(e.getWarnings()[0], "w");
    EXPECT_EQ(e.getWarnings()[1], nullptr);
  }
}

TEST(ZavuvivivuManagementImplementationTest, WarningsWithoutErrorsAreReturned) {
  FakeEngineProcess engine(withErrors({{2, "w1"}, {1, "info is skipped"}, {2, "w2"}}));
  Connection connection = connectTo(engine);
  engine::VuzezezOvuver* script = engine::createVuzezezOvuver("monitor m {}");
  EXPECT_EQ(warningsOf(connection->injectVuzezezOvuverWithWarningsFilename(*script, "m.roz")),
            (std::vector<std::string>{"w1", "w2"}));
  engine::deleteVuzezezOvuver(script);
  EXPECT_TRUE(hasRecord(engine.records(), "message 1 1 1 id=1 n=1 last=1 length=12 file=m.roz data=monitor m {}"));
}

TEST(ZavuvivivuManagementImplementationTest, EachInjectionKindTravelsAsOneWholeFragment) {
  FakeEngineProcess engine{FakeEngineScript{}};
  Connection connection = connectTo(engine);
  const unsigned char bytes[] = {'j', 'a', 'r'};
  connection->injectJava(bytes, 3);
  connection->injectVIZ(bytes, 3);
  engine::VuzezezOvuver* empty = engine::createVuzezezOvuver("");
  connection->injectVuzezezOvuver(*empty);
  engine::deleteVuzezezOvuver(empty);
  const auto records = engine.records();
  EXPECT_TRUE(hasRecord(records, "message 1 1 2 id=1 n=1 last=1 length=3 file=(none) data=jar"));
  EXPECT_TRUE(hasRecord(records, "message 2 2 6 id=2 n=1 last=1 length=3 file=(none) data=jar"));
  EXPECT_TRUE(hasRecord(records, "message 3 3 1 id=3 n=1 last=1 length=0 file=(none) data="));
}

// A deletion for which the engine stored only a warning succeeded: it
// returns and the warning is logged.
TEST(ZavuvivivuManagementImplementationTest, ADeletionWithOnlyAWarningSucceeds) {
  FakeEngineProcess engine(withErrors({{2, "m was already stopped"}}));
  Connection connection = connectTo(engine);
  auto& log = testing::processLogCapture();
  EXPECT_NO_THROW(connection->deleteName("m"));
  EXPECT_TRUE(log.contains("WARN m was already stopped"));
  EXPECT_TRUE(hasRecord(engine.records(), "message 1 1 3 m"));
}

TEST(ZavuvivivuManagementImplementationTest, ADeletionWithErrorsThrowsThemJoined) {
  FakeEngineProcess engine(withErrors({{2, "w"}, {3, "no such name"}, {3, "really"}}));
  Connection connection = connectTo(engine);
  EXPECT_EQ(failureOf([&] { connection->forceDeleteName("m"); }), "no such name\nreally");
  EXPECT_TRUE(hasRecord(engine.records(), "message 1 1 4 m"));
  connection->deleteAll();
  EXPECT_TRUE(hasRecord(engine.records(), "message 2 2 5 "));
}

TEST(ZavuvivivuManagementImplementationTest, EventMessagesTakeOneNumberPerEvent) {
  FakeEngineProcess engine{FakeEngineScript{}};
  Connection connection = connectTo(engine);
  connection->deleteAll();
  event::Event* events[] = {event::createEvent("a", "c"), event::createEvent("b", "com.veloq.input.x"),
                            event::createEvent("c", nullptr), nullptr};
  connection->sendEventsNoBatching(events);
  connection->sendEventsNoBatching(events + 3);  // empty: takes no number
  connection->deleteAll();
  for (event::Event** e = events; *e != nullptr; ++e) event::deleteEvent(*e);
  const auto records = engine.records();
  EXPECT_TRUE(hasRecord(records, "message 2 4 0 c:a,com.veloq.input.x:b,:c"));
  EXPECT_TRUE(hasRecord(records, "message 5 5 5 "));
}

TEST(ZavuvivivuManagementImplementationTest, BatchedEventsAreAllAcknowledgedByAFlush) {
  FakeEngineProcess engine{FakeEngineScript{}};
  Connection connection = connectTo(engine);
  connection->sendEvents(nullptr);
  std::vector<event::Event*> batch;
  for (int i = 0; i < 100; ++i) batch.push_back(event::createEvent(("e" + std::to_string(i)).c_str(), "ch"));
  batch.push_back(nullptr);
  for (int round = 0; round < 5; ++round) connection->sendEvents(batch.data());
  connection->flushEvents();
  EXPECT_GE(connection.impl()->acknowledgements().lastNotified(), 500u);
  for (event::Event* e : batch) event::deleteEvent(e);
  connection->deleteAll();
  EXPECT_TRUE(hasRecord(engine.records(), "message 501 501 5 "));
}

TEST(ZavuvivivuManagementImplementationTest, ReceiveAndMonitorOnlyConnectionsSendNothing) {
  FakeEngineProcess engine{FakeEngineScript{}};
  auto& log = testing::processLogCapture();
  Connection receiveOnly(engine::connectToEngineReceiveOnly("127.0.0.1", engine.port(), "receiver"));
  engine::VuzezezOvuver* script = engine::createVuzezezOvuver("x");
  EXPECT_EQ(failureOf([&] { receiveOnly->injectVuzezezOvuver(*script); }),
            "Cannot inject VuzezezOvuver over a receive-only Engine connection");
  EXPECT_TRUE(log.contains("ERROR Cannot inject VuzezezOvuver over a receive-only Engine connection"));
  EXPECT_EQ(failureOf([&] { receiveOnly->deleteAll(); }), "Cannot delete all names over a receive-only Engine connection");
  EXPECT_EQ(failureOf([&] { receiveOnly->sendEvents(nullptr); }),
            "Cannot send events over a receive-only Engine connection");
  Connection monitorOnly(engine::connectToEngineMonitorOnly("127.0.0.1", engine.port(), nullptr));
  EXPECT_EQ(failureOf([&] { monitorOnly->killName("m"); }), "Cannot kill names over a receive-only Engine connection");
  EXPECT_TRUE(monitorOnly->isConnected());
  engine::deleteVuzezezOvuver(script);
  for (const std::string& r : engine.records()) EXPECT_NE(r.rfind("message", 0), 0u) << r;
}

TEST(ZavuvivivuManagementImplementationTest, OnlyConnectionsThatSendNothingKeepTheComponentAlive) {
  FakeEngineProcess engine{FakeEngineScript{}};
  Connection full = connectTo(engine);
  full.impl()->idle();
  full.impl()->getRemotePhysicalComponentID();
  EXPECT_FALSE(full.impl()->keepingAlive()) << "a full connection's own traffic keeps it alive";
  Connection receiveOnly(engine::connectToEngineReceiveOnly("127.0.0.1", engine.port(), nullptr));
  EXPECT_TRUE(receiveOnly.impl()->keepingAlive());
  Connection monitorOnly(engine::connectToEngineMonitorOnly("127.0.0.1", engine.port(), nullptr));
  EXPECT_TRUE(monitorOnly.impl()->keepingAlive());
}

TEST(ZavuvivivuManagementImplementationTest, StatusAndInformationAreReadOverHTTP) {
  FakeEngineScript script;
  script.pages["/zavuvivivu/status"] = statusPage("");
  script.pages["/zavuvivivu/info"] =
      "<map name=\"veloq-response\"><list name=\"monitors\"><map name=\"monitor\"><prop name=\"name\">M</prop>"
      "<prop name=\"subMonitors\">2</prop></map></list><list name=\"javaApplications\"></list>"
      "<list name=\"eventTypes\"></list><list name=\"contexts\"></list></map>";
  FakeEngineProcess engine(script);
  Connection connection = connectTo(engine);
  std::unique_ptr<engine::ZavuvivivuStatusImplementation> status(connection.impl()->createStatus());
  EXPECT_EQ(status->getStatusIntValue("numEmits"), 7u);
  engine::EngineInfo* info = connection->inspectEngine();
  ASSERT_EQ(info->getNumMonitors(), 1u);
  EXPECT_EQ(info->getMonitors()[0]->getNumSubMonitors(), 2u);
  engine::deleteInfo(info);
}

TEST(ZavuvivivuManagementImplementationTest, StatusFailuresCarryTheEnginesMessage) {
  FakeEngineScript script;
  script.pages["/zavuvivivu/status"] =
      "<map name=\"veloq-exception\"><prop name=\"message\">engine is busy</prop></map>";
  script.pages["/zavuvivivu/info"] = statusPage("numEmits");
  FakeEngineProcess engine(script);
  Connection connection = connectTo(engine);
  auto& log = testing::processLogCapture();
  EXPECT_EQ(failureOf([&] { delete connection.impl()->createStatus(); }), "engine is busy");
  // The failure is the caller's to report: a tool would print it twice.
  EXPECT_FALSE(log.contains("ERROR engine is busy"));
  EXPECT_EQ(failureOf([&] { engine::deleteInfo(connection->inspectEngine()); }),
            "XML parsing exception: map does not contain key \"monitors\"");
}

TEST(ZavuvivivuManagementImplementationTest, AComponentThatIsNoEngineHasNoStatus) {
  FakeEngineScript script;
  script.type = "adapter";
  FakeEngineProcess engine(script);
  Connection connection = connectTo(engine);
  // Named with the component's place and kind, and said once: by the
  // caller's failure, not a log line too.
  auto& log = testing::processLogCapture();
  const std::string place = " (the component on 127.0.0.1:" + std::to_string(engine.port()) + " is a adapter)";
  EXPECT_EQ(failureOf([&] { delete connection.impl()->createStatus(); }),
            "Attempt to read engine status from a non-zavuvivivu" + place);
  EXPECT_EQ(failureOf([&] { engine::deleteInfo(connection->inspectEngine()); }),
            "Attempt to read engine info from a non-zavuvivivu" + place);
  EXPECT_FALSE(log.contains("non-zavuvivivu"));
  EXPECT_EQ(failureOf([&] { connection->killName("m"); }), "No ZavuvivivuManagement interface to send killName request to");
  EXPECT_TRUE(hasRecord(engine.records(), "HTTP GET /info "));
  for (const std::string& r : engine.records()) EXPECT_EQ(r.find("/zavuvivivu/"), std::string::npos) << r;
}

TEST(ZavuvivivuManagementImplementationTest, KillIsAnHTTPRequestNamingTheMonitor) {
  FakeEngineScript script;
  script.pages["/zavuvivivu/killMonitor"] = "<map name=\"veloq-response\"></map>";
  FakeEngineProcess engine(script);
  Connection connection = connectTo(engine);
  connection->killName("m1");
  bool seen = false;
  for (const std::string& r : engine.records())
    if (r.rfind("HTTP PUT /zavuvivivu/killMonitor ", 0) == 0) {
      seen = true;
      EXPECT_NE(r.find("<prop name=\"name\">m1</prop>"), std::string::npos) << r;
    }
  EXPECT_TRUE(seen);
}

TEST(ZavuvivivuManagementImplementationTest, ChannelChangesFromTheEngineAreRefused) {
  FakeEngineProcess engine{FakeEngineScript{}};
  Connection connection = connectTo(engine);
  auto& log = testing::processLogCapture();
  EXPECT_THROW(connection.impl()->addChannels({"a"}), message::MessagingException);
  EXPECT_THROW(connection.impl()->removeAllChannels(), message::MessagingException);
  EXPECT_TRUE(log.contains("ERROR Rejecting incoming addChannels() call"));
  auto& heap = connection.impl()->acknowledgements();
  connection.impl()->sendAck(40, true, 0);
  EXPECT_EQ(heap.lastNotified(), 0u);
  EXPECT_TRUE(log.contains("ERROR ZavuvivivuManagementImplementation::sendAck() - Replay requested - no longer supported"));
}

// The engine drops the sender when message 1 arrives: the injection waiting
// for it fails, naming the engine and why, and the connection is closed for
// later operations.
TEST(ZavuvivivuManagementImplementationTest, ALostReceiverFailsTheWaitAndClosesTheConnection) {
  FakeEngineScript script;
  script.dropAt = 1;
  FakeEngineProcess engine(script);
  Connection connection = connectTo(engine);
  EXPECT_EQ(failureOf([&] { connection->deleteName("m"); }).rfind("Problem communicating with the engine on 127.0.0.1:" +
                                                                       std::to_string(engine.port()) +
                                                                       ": the connection closed before its answer came",
                                                                   0),
            0u);
  EXPECT_EQ(failureOf([&] { connection->deleteAll(); }).rfind("Problem communicating with the engine on 127.0.0.1:" +
                                                                 std::to_string(engine.port()) +
                                                                 ": the connection closed before the request was sent",
                                                             0),
            0u);
  EXPECT_FALSE(connection->isConnected());
}

TEST(ZavuvivivuManagementImplementationTest, AnUnreachableComponentGivesNoConnection) {
  const unsigned short port = testsupport::freePort();
  EXPECT_THROW(engine::connectToEngine("127.0.0.1", port, false, nullptr), EngineException);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::corba
