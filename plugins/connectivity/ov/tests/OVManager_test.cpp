#include "OVManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CodecHarness.h"
#include "PluginLogScope.h"
#include "RealmStandIn.h"
#include "SdkChainHost.h"
#include "sChannelAttributes.h"
#include "sConsts.h"
#include "sSession.h"
#include "sSessionFactory.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using namespace com::veloq::zavuvivivu::testsupport;
using com::vontix::skelder::testsupport::RealmStandIn;
using Texts = std::vector<std::string>;
namespace skelder = com::vontix::skelder::client;

bool waitFor(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool contains(const Texts& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

const std::string kLead = "<connectivity.OVManager.OVTransport> ";

// One manager per test: a process has only one. Its host is the SDK's
// stand-in; its realm a stand-in on a loopback port.
class OVManagerTest : public ::testing::Test {
 protected:
  void make(const std::string& yaml, const std::string& definitions = "") {
    map_t config = yamlMap(yaml);
    map_t chains = definitions.empty() ? map_t() : yamlMap(definitions);
    manager = std::make_unique<OVManager>(
        chainmanagers::ChainManagerConstructorParameters(config, "OVManager", "OVTransport", &host, chains, nullptr));
  }
  std::string status(const std::string& suffix) { return environment.statuses()["user-OVManager" + suffix]; }
  Texts at(trw_log_level_t level) {
    Texts lines = log.at(level);
    for (std::string& line : lines) {
      if (line.rfind(kLead, 0) == 0) line.erase(0, kLead.size());
    }
    return lines;
  }
  void TearDown() override {
    if (manager) manager->shutdown();
    manager.reset();
  }

  PluginLogScope log{TRW_LOG_DEBUG};
  StandInEnvironment environment;
  SdkChainHost host{&environment};
  RealmStandIn realm{"realm-a"};
  std::unique_ptr<OVManager> manager;
};

TEST_F(OVManagerTest, PublishesItsFourStatusItems) {
  make("rnames: " + realm.rname());
  EXPECT_EQ(status(".status"), "STARTING");
  EXPECT_EQ(status(".messagesTowardsTransport"), "0");
  EXPECT_EQ(status(".messagesTowardsHost"), "0");
  EXPECT_EQ(status(".KPIs"), "OVManager.messagesTowardsHost,OVManager.messagesTowardsTransport");
  manager->getTowardsHostCounter().increment(3);
  EXPECT_EQ(status(".messagesTowardsHost"), "3");
}

TEST_F(OVManagerTest, OnlyOneManagerPerProcessEvenAfterAFailedOne) {
  EXPECT_EQ(failureOf([&] { make("channel: {prefix: p}"); }), "OVManager missing required configuration element rnames");
  EXPECT_EQ(failureOf([&] { make("rnames: " + realm.rname()); }),
            "Only one instance of the OV chain manager can be configured per zavuvivivu");
  // The status items of the failed constructions are gone again.
  EXPECT_EQ(environment.statuses().count("user-OVManager.status"), 0u);
}

TEST_F(OVManagerTest, StartOpensThePoolAndHandsSessionsOutRoundRobin) {
  make("rnames: " + realm.rname() + "\nauthentication: {username: alice, certificatePassword: s3cret}\n"
       "session: {poolSize: 3}");
  manager->start();
  EXPECT_EQ(status(".status"), "ONLINE");
  EXPECT_EQ(manager->sessionCount(), 3u);
  EXPECT_EQ(realm.welcomes(), 3);
  Texts info = at(TRW_LOG_INFO);
  EXPECT_TRUE(contains(info, "OV interface: Creating 3 sessions using RNAME(s) \"" + realm.rname() +
                                 "\" for user=alice, using build " + skelder::sConsts::getClientBuildNumber() +
                                 " of the OV client library"));
  EXPECT_TRUE(contains(info, "OV interface: Certificate password has been set"));
  EXPECT_TRUE(contains(info, "OV interface: Successfully created all 3 sessions with Ids: \"session-1\", "
                             "\"session-2\", \"session-3\""));
  EXPECT_TRUE(contains(info, "OV interface: Interface initialisation successfully completed"));
  Texts debug = at(TRW_LOG_DEBUG);
  EXPECT_TRUE(contains(debug, "OV interface: Session 2 created for user \"alice\""));
  EXPECT_TRUE(contains(debug, "OV interface: Session 3 initialised on realm \"realm-a\", with session Id / "
                              "connection Id = \"session-3 / 103\""));
  EXPECT_TRUE(contains(debug, "OV interface: Reconnection interval set to 4000 ms"));
  for (const std::string& line : log.all()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;

  Texts handedOut;
  for (int i = 0; i < 4; ++i) handedOut.push_back(manager->getNextSession()->getSessionId());
  EXPECT_EQ(handedOut, (Texts{"session-2", "session-3", "session-1", "session-2"}));
  EXPECT_EQ(manager->getNextSession()->getSession().getThreadPoolSize(), 16);

  log.clear();
  manager->shutdown();
  EXPECT_EQ(manager->sessionCount(), 0u);
  EXPECT_TRUE(waitFor([&] { return realm.openConnections() == 0; }));
  EXPECT_EQ(at(TRW_LOG_INFO), (Texts{"OV interface: Disconnecting interface",
                                     "OV interface: All 3 sessions successfully closed",
                                     "OV interface: Interface successfully disconnected"}));
  EXPECT_TRUE(contains(at(TRW_LOG_DEBUG), "OV interface: Session \"session-1\" closed"));
  // No session comes from an empty pool.
  EXPECT_EQ(failureOf([&] { manager->getNextSession(); }), "No OV session is available");
}

TEST_F(OVManagerTest, APoolOfOneAlwaysHandsOutItsSession) {
  make("rnames: " + realm.rname() + "\nsession: {poolSize: 1}");
  manager->start();
  EXPECT_TRUE(contains(at(TRW_LOG_INFO), "OV interface: Successfully created session with Id: \"session-1\""));
  EXPECT_TRUE(contains(at(TRW_LOG_INFO), "OV interface: Connected to realm server \"realm-a [RNAME(s) = " +
                                             realm.rname() + " (connected)]\""));
  EXPECT_EQ(manager->getNextSession()->getSessionId(), "session-1");
  EXPECT_EQ(manager->getNextSession()->getSessionId(), "session-1");
  log.clear();
  manager->shutdown();
  EXPECT_TRUE(contains(at(TRW_LOG_INFO), "OV interface: Session successfully closed"));
}

TEST_F(OVManagerTest, ShutdownWithoutStartSaysNothingAboutSessions) {
  make("rnames: " + realm.rname());
  manager->shutdown();
  Texts ours;
  for (const std::string& line : log.all()) {
    if (line.rfind("<connectivity.OVManager", 0) == 0) ours.push_back(line);
  }
  EXPECT_EQ(ours, (Texts{kLead + "OV interface: Disconnecting interface"}));
}

struct StartFailure {
  const char* name;
  std::function<std::string(RealmStandIn&)> setUp;  // the configuration
  Texts fatal;                                       // "%r" stands for the realm names
};

void PrintTo(const StartFailure& failure, std::ostream* out) { *out << failure.name; }

class OVManagerStartFailure : public OVManagerTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(OVManagerStartFailure, LogsWhyAtFatalAndStaysStarting) {
  std::string rnames = GetParam().setUp(realm);
  make("rnames: '" + rnames + "'\nauthentication: {username: mallory}\nsession: {poolSize: 2}");
  EXPECT_EQ(failureOf([&] { manager->start(); }), "Failed to initialise OV session");
  Texts expected;
  for (std::string line : GetParam().fatal) {
    size_t at = line.find("%r");
    if (at != std::string::npos) line.replace(at, 2, rnames);
    expected.push_back(line);
  }
  EXPECT_EQ(at(TRW_LOG_FATAL), expected);
  EXPECT_EQ(status(".status"), "STARTING");
  EXPECT_EQ(manager->sessionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OVManagerStartFailure,
    ::testing::Values(
        StartFailure{"RefusedUser",
                     [](RealmStandIn& realm) {
                       realm.refuseUser("mallory");
                       return realm.rname();
                     },
                     {"OV interface: User is not authorised to connect to the specified Realm Server: User mallory "
                      "is not permitted on realm realm-a",
                      "OV interface: Please check the realm acls or contact support"}},
        StartFailure{"UnreachableRealm",
                     [](RealmStandIn& realm) {
                       realm.stop();
                       return realm.rname();
                     },
                     {"OV interface: Realm is currently unavailable: No realm of %r could be reached",
                      "OV interface: Please check that the Realm Server has started and the RNAME value(s) "
                      "specified"}},
        StartFailure{"BadRealmName", [](RealmStandIn&) { return std::string("http://h:1"); },
                     {"OV interface: Illegal arguments passed to sSessionAttributes - RNAME = %r : Realm name "
                      "http://h:1 must begin with tcp:// or tcps://",
                      "OV interface: Please check the RNAME value(s) specified"}}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.name); });

TEST_F(OVManagerTest, ReconnectionIsLoggedAndShownInTheStatus) {
  make("rnames: " + realm.rname() + "\nsession: {poolSize: 1}");
  manager->start();
  log.clear();
  realm.dropConnections();
  ASSERT_TRUE(waitFor([&] {
    return contains(at(TRW_LOG_INFO), "OV interface: Session \"session-1\" (was \"session-1\") reconnected to realm "
                                      "\"realm-a\"");
  }));
  EXPECT_EQ(at(TRW_LOG_WARN), (Texts{"OV interface: Session \"session-1\" disconnected from realm \"realm-a\""}));
  EXPECT_EQ(at(TRW_LOG_INFO).front(), "OV interface: Attempting to reconnect session \"session-1\" to realm \"realm-a\"");
  Texts changes = environment.announced();
  EXPECT_TRUE(contains(changes, "OVManager.status:ONLINE->FAILED"));
  EXPECT_EQ(changes.back(), "OVManager.status:FAILED->ONLINE");
  realm.sendAsyncError("store full");
  EXPECT_TRUE(waitFor([&] {
    return contains(at(TRW_LOG_WARN), "OV interface: An asynchronous exception was received from Realm Server: store full");
  }));
}

TEST_F(OVManagerTest, RetryNoticesAreAtInfoOncePerMinuteUntilReconnected) {
  make("rnames: " + realm.rname());
  OVManager::ReconnectHandler handler(manager->getLogger(), *manager);
  auto session = skelder::sSessionFactory::create(skelder::sSessionAttributes(realm.rname(), 2));
  // Before the details are stored nothing is said but R3.
  handler.disconnected(session.get());
  EXPECT_TRUE(handler.tryAgain(session.get()));
  EXPECT_EQ(at(TRW_LOG_DEBUG).back(), "OV interface: Initialisation failed, now retrying");
  EXPECT_TRUE(at(TRW_LOG_WARN).empty());
  EXPECT_EQ(status(".status"), "STARTING");

  handler.setConnectionDetails("realm-a", "session-9", 5);
  const std::string notice = "OV interface: Attempting to reconnect session \"session-9\" to realm \"realm-a\"";
  EXPECT_TRUE(handler.tryAgain(session.get()));
  EXPECT_TRUE(handler.tryAgain(session.get()));
  Texts info = at(TRW_LOG_INFO);
  EXPECT_EQ(std::count(info.begin(), info.end(), notice), 1);
  EXPECT_EQ(at(TRW_LOG_DEBUG).back(), notice);
  // Another realm, another id: R6; the next loss is noticed at INFO again.
  RealmStandIn other("realm-b");
  auto moved = skelder::sSessionFactory::create(skelder::sSessionAttributes(other.rname(), 2));
  moved->init();
  handler.reconnected(moved.get());
  EXPECT_EQ(at(TRW_LOG_INFO).back(), "OV interface: Session \"session-1\" (was \"session-9\") now connected to realm \"realm-b\"");
  EXPECT_TRUE(handler.tryAgain(moved.get()));
  EXPECT_EQ(at(TRW_LOG_INFO).back(), "OV interface: Attempting to reconnect session \"session-1\" to realm \"realm-b\"");
  EXPECT_GT(OVManager::ReconnectHandler::getTime(), 1700000000000);
}

TEST_F(OVManagerTest, ChainsAskedToGoAreDestroyedOnTheDestroyThreadAndTheRestAtShutdown) {
  make("rnames: " + realm.rname() + "\nsession: {poolSize: 1}");
  manager->start();
  // Transports the host does not know: destroying their chains fails, and
  // the failure shows where it was handled.
  int a = 0, b = 0, c = 0;
  auto chain = [&](int& transport, const std::string& id) {
    return std::make_shared<chainmanagers::Chain<OVTransport>>(reinterpret_cast<OVTransport*>(&transport), &host,
                                                               "OVManager-" + id, "OVManager");
  };
  ASSERT_TRUE(manager->addChain("ov:a", TOWARDS_HOST, chain(a, "FromOV[ov:a]")));
  ASSERT_TRUE(manager->addChain("ov:a", TOWARDS_TRANSPORT, chain(b, "ToOV[ov:a]")));
  ASSERT_TRUE(manager->addChain("ov:b", TOWARDS_HOST, chain(c, "FromOV[ov:b]")));
  EXPECT_FALSE(manager->addChain("ov:b", TOWARDS_HOST, chain(c, "FromOV[ov:b]")));
  manager->destroyChain("OVManager-unknown");
  EXPECT_EQ(manager->chainCount(), 3u);
  manager->destroyChain("OVManager-ToOV[ov:a]");
  EXPECT_EQ(manager->chainCount(), 2u);
  ASSERT_TRUE(waitFor([&] {
    return contains(at(TRW_LOG_WARN), "OV interface: Exception while shutting down chain: An error occurred while "
                                      "destroying chain \"OVManager-ToOV[ov:a]\" for manager \"OVManager\"");
  }));
  manager->destroyed("OVManager-FromOV[ov:b]");
  EXPECT_EQ(manager->chainCount(), 1u);
  log.clear();
  manager->shutdown();
  EXPECT_EQ(manager->chainCount(), 0u);
  EXPECT_EQ(at(TRW_LOG_ERROR),
            (Texts{"OV interface: Failed to disconnect all publishers/subscribers from channels in session - An error "
                   "occurred while destroying chain \"OVManager-FromOV[ov:a]\" for manager \"OVManager\""}));
  // Once stopping, nothing enters or leaves the table.
  EXPECT_FALSE(manager->addChain("ov:c", TOWARDS_HOST, chain(a, "FromOV[ov:c]")));
  manager->destroyChain("OVManager-FromOV[ov:c]");
}

TEST(OVManagerChannelAttributes, ReadAsOneLine) {
  using A = skelder::sChannelAttributes;
  struct Case {
    int mode, type;
    bool jms, merge, honour;
    const char* text;
  } cases[] = {
      {A::CHANNEL_MODE, A::RELIABLE_TYPE, false, false, false,
       "channel name=orders; channel mode=Channel; channel type=RELIABLE; max events=20000; TTL=8589934592; "
       "engine=normal; honour capacity when full=false"},
      {A::QUEUE_MODE, A::PERSISTENT_TYPE, true, true, true,
       "channel name=orders; channel mode=Queue; channel type=PERSISTENT; max events=20000; TTL=8589934592; "
       "engine=JMS (merge engine enabled); honour capacity when full=true"},
      {7, A::MIXED_TYPE, false, true, false,
       "channel name=orders; channel mode=unknown mode 7; channel type=MIXED; max events=20000; TTL=8589934592; "
       "engine=normal (merge engine enabled); honour capacity when full=false"},
      {A::CHANNEL_MODE, 9, false, false, false,
       "channel name=orders; channel mode=Channel; channel type=Unknown type 9; max events=20000; TTL=8589934592; "
       "engine=normal; honour capacity when full=false"},
  };
  for (const Case& c : cases) {
    A attributes;
    attributes.setName("orders");
    attributes.setChannelMode(c.mode);
    attributes.setType(c.type);
    attributes.setMaxEvents(20000);
    attributes.setTTL(int64_t(1) << 33);
    attributes.useJMSEngine(c.jms);
    attributes.useMergeEngine(c.merge);
    attributes.getProperties().setHonorCapacityWhenFull(c.honour);
    std::ostringstream out;
    out << "found: ";  // appended to what is there
    OVManager::channelAttributesToString(&attributes, out);
    EXPECT_EQ(out.str(), std::string("found: ") + c.text);
  }
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
