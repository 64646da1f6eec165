/*
 * Drives the library through its C function tables against a scripted fake engine on the loopback
 * address. A global environment initialises the library around the whole run, and a fixture gives
 * its tests a fake engine with a live connection. Calls go from a record through its table into
 * the C++ objects. Failures come back as default results plus an exception saved per thread, so
 * tests that provoke one clear it before they end; otherwise it would show up in the next test on
 * the same thread.
 */
#include "vqengineclient/engine_client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FakeEngineProcess.h"
#include "engineclient/ZavuvivivuStatusImplementation.h"
#include "vqengineclient/EngineClient.h"
#include "transport/MessageTransfer.h"

namespace com::veloq::engine {
namespace {

using testsupport::FakeEngineProcess;
using testsupport::FakeEngineScript;

// Initialisation works once per process, so it cannot sit in a per-test fixture: a second test
// would be refused. The null name selects the default process name, which the first test reads
// back.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { VQ_EngineInit(nullptr); }
  void TearDown() override { VQ_EngineShutdown(); }
};
// Registration has to happen before RUN_ALL_TESTS, and initialising a namespace-scope constant
// achieves that without a main function here. GoogleTest takes ownership of the environment, so
// nothing in this code deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Builds the status answer: the known properties all read 3, then come user items chosen for
// conversion edge cases. numContexts is written last with the value 2, and the status test expects
// 2 for it while other counts stay 3.
std::string statusPage() {
  std::string page = "<map name=\"veloq-response\">";
  // The name array ends with a null pointer, so the walk needs no length.
  for (const char* const* name = ZavuvivivuStatusImplementation::knownProperties(); *name != nullptr; ++name)
    page += std::string("<prop name=\"") + *name + "\">3</prop>";
  // The conversion test depends on these texts: "1" is not a true boolean, " true" is one despite
  // its leading space, and "12x" is rejected as an integer instead of being read as 12.
  const char* const users[][2] = {{"user-one", "1"},      {"user-yes", " true"}, {"user-int", "-42"},
                                  {"user-bad", "12x"},    {"user-inf", "Infinity"}, {"user-nan", "NaN"},
                                  {"user-text", "hello"}, {"numContexts", "2"}};
  for (const auto& user : users) page += std::string("<prop name=\"") + user[0] + "\">" + user[1] + "</prop>";
  return page + "</map>";
}

FakeEngineScript engineScript() {
  FakeEngineScript script;
  script.pages["/zavuvivivu/status"] = statusPage();
  // One monitor with two submonitors, several empty lists, and no list at all for timers or plugin
  // receivers. The inspection test uses that absence to check how a kind that was not sent is
  // presented.
  script.pages["/zavuvivivu/info"] =
      "<map name=\"veloq-response\"><list name=\"monitors\"><map name=\"monitor\"><prop name=\"name\">M</prop>"
      "<prop name=\"subMonitors\">2</prop></map></list><list name=\"javaApplications\"></list>"
      "<list name=\"eventTypes\"></list><list name=\"contexts\"></list></map>";
  // Both errors share the key 1 and must both survive: the injection test expects w1 and w2, in
  // this order, from a single injection.
  script.errors.emplace(1, FakeEngineScript::Error{2, "w1"});
  script.errors.emplace(1, FakeEngineScript::Error{2, "w2"});
  return script;
}

// An empty slot still answers with a text, "No Error", and type 0, whereas its warnings are a null
// pointer and not an empty array. Code that walks the warnings must check for null first.
TEST(EngineClientCTest, InitialisesUnderTheDefaultName) {
  EXPECT_STREQ(message::GetProcessName(), "engine_client");
  EXPECT_FALSE(VQ_CheckException());
  EXPECT_STREQ(VQ_GetExceptionMessage(), "No Error");
  EXPECT_EQ(VQ_GetExceptionType(), 0);
  EXPECT_EQ(VQ_GetExceptionWarnings(), nullptr);
}

// Successful calls do not reset the slot: creating, reading and deleting an event leaves the
// earlier message in place. A caller that wants to know whether a particular call failed must
// clear the slot before making it.
TEST(EngineClientCTest, AFailureStaysSavedUntilCleared) {
  EXPECT_EQ(VQ_ConnectToEngine(nullptr, 1), nullptr);
  EXPECT_TRUE(VQ_CheckException());
  EXPECT_STREQ(VQ_GetExceptionMessage(), "host name cannot be null");
  VQ_Event_Stubs* event = VQ_CreateEvent("text", "channel");
  EXPECT_STREQ(event->functions->getText(event), "text");
  EXPECT_STREQ(event->functions->getChannel(event), "channel");
  VQ_DeleteEvent(event);
  EXPECT_STREQ(VQ_GetExceptionMessage(), "host name cannot be null");
  VQ_ClearException();
  EXPECT_FALSE(VQ_CheckException());
}

TEST(EngineClientCTest, TheSavedFailureBelongsToItsThread) {
  EXPECT_EQ(VQ_ConnectToEngine(nullptr, 1), nullptr);
  // Starts as true so that the check fails if the other thread never stores its answer.
  bool otherSaw = true;
  std::thread other([&] { otherSaw = VQ_CheckException() != 0; });
  // The join also orders the two accesses to the plain bool; reading it earlier would be a data
  // race.
  other.join();
  EXPECT_FALSE(otherSaw);
  VQ_ClearException();
}

// A constructor cannot use the ASSERT macros, so a failed connection is left as null here, and the
// tests start by asserting on it and printing the saved message.
class EngineClientCConnectionTest : public ::testing::Test {
 protected:
  EngineClientCConnectionTest() : engine(engineScript()) {
    connection = VQ_ConnectToEngine("127.0.0.1", engine.port());
  }
  // The destructor body runs before the members are destroyed, so the fake engine still exists
  // while the connection is being closed.
  ~EngineClientCConnectionTest() override { VQ_DisconnectFromEngine(connection); }

  FakeEngineProcess engine;
  VQ_EngineManagement_Stubs* connection;
};

TEST_F(EngineClientCConnectionTest, InjectionWarningsAndEventsCrossTheTable) {
  ASSERT_NE(connection, nullptr) << VQ_GetExceptionMessage();
  // The consumer part of the connection record is another view of the same underlying object, not
  // a separate consumer.
  ASSERT_EQ(connection->consumer->object, connection->object);
  VQ_VuzezezOvuver_Stubs* script = VQ_CreateVuzezezOvuver("monitor m {}");
  EXPECT_STREQ(script->functions->getText(script), "monitor m {}");
  // Injection can succeed and still return warnings. The array ends with a null pointer and
  // belongs to the caller, who releases it with VQ_DeleteWarnings.
  const char** warnings = connection->functions->injectVuzezezOvuverWithWarnings(connection, script);
  ASSERT_NE(warnings, nullptr);
  EXPECT_STREQ(warnings[0], "w1");
  EXPECT_STREQ(warnings[1], "w2");
  EXPECT_EQ(warnings[2], nullptr);
  VQ_DeleteWarnings(warnings);
  VQ_DeleteVuzezezOvuver(script);
  // The trailing null marks the end of the array for sendEventsNoBatching and for the deleting
  // loop below. Sending does not take the events over, so they are deleted here afterwards.
  VQ_Event_Stubs* events[] = {VQ_CreateEvent("a", "c"), VQ_CreateEvent("b", "c"), nullptr};
  connection->functions->sendEventsNoBatching(connection, events);
  EXPECT_FALSE(VQ_CheckException()) << VQ_GetExceptionMessage();
  for (VQ_Event_Stubs** e = events; *e != nullptr; ++e) VQ_DeleteEvent(*e);
  EXPECT_TRUE(connection->functions->isConnected(connection));
  bool seen = false;
  // Both events must arrive in one record, written as channel and text: event "a" on channel "c"
  // appears as c:a. The loop scans all records because the position of this one is not fixed.
  for (const std::string& r : engine.records()) seen = seen || r == "message 2 3 0 c:a,c:b";
  EXPECT_TRUE(seen);
}

// Printing is all or nothing: the buffer must hold the whole text plus its terminator, otherwise
// the call returns false and leaves the buffer as it was.
TEST_F(EngineClientCConnectionTest, StatusPrintsOnlyIntoABufferThatHoldsIt) {
  ASSERT_NE(connection, nullptr) << VQ_GetExceptionMessage();
  VQ_EngineStatus_Stubs* status = connection->functions->getStatus(connection);
  ASSERT_NE(status, nullptr) << VQ_GetExceptionMessage();
  EXPECT_EQ(status->functions->getNumOutputEventsCreated(status), 3u);
  EXPECT_EQ(status->functions->getNumContexts(status), 2u);
  EXPECT_STREQ(status->functions->getSlowestReceiver(status), "3");
  std::vector<char> big(4096);
  ASSERT_TRUE(status->functions->print(status, big.data(), static_cast<uint32_t>(big.size())));
  // The terminator counts too: a text of 100 characters needs 101 bytes, so a buffer of 100 is
  // refused and one of 101 is accepted.
  const size_t needed = std::strlen(big.data()) + 1;
  // The '#' filling makes even a partial write visible in the comparison that follows.
  std::vector<char> shorter(needed - 1, '#');
  EXPECT_FALSE(status->functions->print(status, shorter.data(), static_cast<uint32_t>(shorter.size())));
  EXPECT_EQ(std::string(shorter.begin(), shorter.end()), std::string(needed - 1, '#'));
  std::vector<char> exact(needed);
  EXPECT_TRUE(status->functions->print(status, exact.data(), static_cast<uint32_t>(exact.size())));
  EXPECT_STREQ(exact.data(), big.data());
  // The original is deleted before the copy is read, so the copy has to own its texts instead of
  // pointing into the original. It is then released through its own table, the other way to delete
  // a status.
  VQ_EngineStatus_Stubs* copy = status->functions->copyStatus(status);
  VQ_DeleteEngineStatus(status);
  EXPECT_STREQ(copy->functions->getStatusValue(copy, "user-text"), "hello");
  copy->functions->deleteStatus(copy);
}

// User accessors add the prefix themselves: asking for "int" reads the item "user-int". A failed
// conversion returns a default and saves the reason in the slot, so the returned value alone does
// not reveal a failure.
TEST_F(EngineClientCConnectionTest, UserValuesConvertAndReportFailuresThroughTheSlot) {
  ASSERT_NE(connection, nullptr) << VQ_GetExceptionMessage();
  VQ_EngineStatus_Stubs* status = connection->functions->getStatus(connection);
  ASSERT_NE(status, nullptr) << VQ_GetExceptionMessage();
  const engineStatus_Functions* f = status->functions;
  EXPECT_FALSE(f->getUserBool(status, "one"));
  EXPECT_TRUE(f->getUserBool(status, "yes"));
  EXPECT_EQ(f->getUserInt(status, "int"), -42);
  EXPECT_TRUE(std::isinf(f->getUserFloat(status, "inf")));
  EXPECT_GT(f->getUserFloat(status, "inf"), 0);
  EXPECT_TRUE(std::isnan(f->getUserFloat(status, "nan")));
  // The returned text belongs to the caller and goes back through VQ_char8free, unlike the getUV
  // result below, which is not freed.
  char* text = f->getUserString(status, "text");
  EXPECT_STREQ(text, "hello");
  VQ_char8free(text);
  EXPECT_STREQ(getUV(status, "text"), "hello");
  EXPECT_FALSE(VQ_CheckException());

  // A missing key is an expected case for the "Or" form: it returns the default and saves nothing.
  // A value that is present but malformed also returns the default, yet does save "Parsing error".
  EXPECT_EQ(f->getUserIntOr(status, "missing", 17), 17);
  EXPECT_FALSE(VQ_CheckException());
  EXPECT_EQ(f->getUserInt(status, "missing"), 0);
  EXPECT_STREQ(VQ_GetExceptionMessage(), "Key not found, key: user-missing");
  // The slot still holds the missing-key message here; the new failure replaces it without a clear
  // in between.
  EXPECT_EQ(f->getUserIntOr(status, "bad", 5), 5);
  EXPECT_STREQ(VQ_GetExceptionMessage(), "Parsing error");
  EXPECT_EQ(f->getUserString(status, "missing"), nullptr);
  VQ_ClearException();
  // With the prefix, this name would give a message of 325 characters (20 + 5 + 300). The saved
  // text is cut to 255, so a long key can lose its end.
  const std::string longName(300, 'n');
  EXPECT_EQ(f->getUserInt(status, longName.c_str()), 0);
  EXPECT_EQ(std::string(VQ_GetExceptionMessage()).size(), 255u);
  VQ_ClearException();
  VQ_DeleteEngineStatus(status);
}

// This entry takes the C++ object itself and hands its failure text to the caller through the
// pointer argument. The slot stays empty, so checking it after this call would miss the failure.
// The text is the caller's to free.
TEST_F(EngineClientCConnectionTest, TheOpaqueStatusReportsThroughItsMessageOnly) {
  ASSERT_NE(connection, nullptr) << VQ_GetExceptionMessage();
  char* message = nullptr;
  VQ_EngineStatus_Stubs* status =
      engineManagement_getStatusOpaque(static_cast<EngineManagement*>(connection->object), &message);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(message, nullptr);
  VQ_DeleteEngineStatus(status);
  EXPECT_EQ(engineManagement_getStatusOpaque(nullptr, &message), nullptr);
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, "Not an engine connection made by this library");
  VQ_char8free(message);
  EXPECT_FALSE(VQ_CheckException());
}

TEST_F(EngineClientCConnectionTest, EngineInformationIsWrappedKindByKind) {
  ASSERT_NE(connection, nullptr) << VQ_GetExceptionMessage();
  VQ_EngineInfo_Stubs* info = connection->functions->inspectEngine(connection);
  ASSERT_NE(info, nullptr) << VQ_GetExceptionMessage();
  ASSERT_EQ(info->functions->getNumMonitors(info), 1u);
  VQ_NamedMonitorInfo_Stubs* monitor = info->functions->getMonitors(info)[0];
  // The monitor record holds its table in a general form, so the caller casts it to the table of
  // the kind it asked for. The name is reached through the nested nameInfo record instead.
  auto* monitorTable = static_cast<const namedMonitorInfo_Functions*>(monitor->functions);
  EXPECT_EQ(monitorTable->getNumSubMonitors(monitor), 2u);
  EXPECT_STREQ(monitor->nameInfo->functions->getName(monitor->nameInfo), "M");
  // A kind absent from the engine's answer yields an array whose first entry is null, not a null
  // array, so a caller can walk it without a separate check.
  EXPECT_EQ(info->functions->getTimers(info)[0], nullptr);
  EXPECT_EQ(info->functions->getPluginReceivers(info)[0], nullptr);
  VQ_DeleteEngineInfo(info);
}

TEST_F(EngineClientCConnectionTest, ConsumersConnectThroughTheSlotAndAreDeletedByTheCEntry) {
  ASSERT_NE(connection, nullptr) << VQ_GetExceptionMessage();
  // A lambda without captures converts to the plain function pointer the table needs. The table is
  // static, so it outlives the consumer record that points to it.
  static const eventConsumer_Functions table{[](VQ_EventConsumer_Stubs*, VQ_Event_Stubs**) {}};
  VQ_EventConsumer_Stubs consumer{nullptr, &table};
  const char* channels[] = {"a", nullptr};
  VQ_EventSupplier_Stubs* supplier = connection->functions->connectEventConsumer(connection, &consumer, channels);
  ASSERT_NE(supplier, nullptr) << VQ_GetExceptionMessage();
  EXPECT_FALSE(VQ_CheckException());
  // The supplier is deleted while the consumer record on the stack and the connection both still
  // exist.
  VQ_DeleteEventSupplier(supplier);
}

// A library-side consumer whose delivery fails with an exception of no
// engine class (or of no standard class at all).
class FailingConsumer : public event::EventConsumer {
 public:
  explicit FailingConsumer(bool standard) : standard_(standard) {}
  void sendEvents(const event::Event* const*) override {
    if (standard_) throw std::runtime_error("consumer failure");
    // An int has no std::exception base, so a handler for standard exceptions does not stop it; it
    // takes a catch-all, which can only report a fixed text.
    throw 7;
  }

 private:
  bool standard_;
};

TEST_F(EngineClientCConnectionTest, AnyExceptionStopsAtTheTableAndIsSaved) {
  // The C caller sees the failure in the slot; no exception unwinds into it.
  ASSERT_NE(connection, nullptr) << VQ_GetExceptionMessage();
  VQ_Event_Stubs* events[] = {VQ_CreateEvent("a", "c"), nullptr};
  const struct {
    bool standard;
    const char* saved;
  } cases[] = {{true, "consumer failure"}, {false, "Unknown exception"}};
  for (const auto& c : cases) {
    FailingConsumer failing(c.standard);
    // Joins the failing C++ consumer to the library's own consumer table, so the call passes
    // through the same forwarding code that a C caller would use.
    VQ_EventConsumer_Stubs record{&failing, connection->consumer->functions};
    // Without this clear, the second case could pass its first check on the failure left by the
    // one before.
    VQ_ClearException();
    EXPECT_NO_THROW(record.functions->sendEvents(&record, events)) << c.saved;
    EXPECT_TRUE(VQ_CheckException()) << c.saved;
    EXPECT_STREQ(VQ_GetExceptionMessage(), c.saved);
  }
  VQ_ClearException();
  VQ_DeleteEvent(events[0]);
}

}  // namespace
}  // namespace com::veloq::engine
