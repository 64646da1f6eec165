// Channel discovery, chains and both transport directions of ov-transport:
// one OVManager per test (a process has only one) over the SDK's stand-in
// host, against the realm stand-in on a loopback port.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CodecHarness.h"
#include "testsupport/Eventually.h"
#include "OVManager.h"
#include "OVTransport.h"
#include "PluginLogScope.h"
#include "RealmStandIn.h"
#include "SdkChainHost.h"
#include "connectivity/Data_tToString.h"
#include "connectivity/get.h"
#include "sChannel.h"
#include "sConsts.h"
#include "sConsumeEvent.h"
#include "sEventProperties.h"
#include "sPermission.h"
#include "sSession.h"
#include "sStorePermission.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using namespace com::veloq::zavuvivivu::testsupport;
using com::vontix::foundation::fbase::fObject;
using com::vontix::skelder::testsupport::RealmStandIn;
using Texts = std::vector<std::string>;
namespace skelder = com::vontix::skelder::client;

const char* const kDefinitions = "{d: [{codec: {}}, {OVTransport: {channelPattern: '.*'}}]}";

size_t countContaining(const Texts& lines, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// What reached the host: the sizes of the batches and each message's text.
struct Received {
  void add(Message* start, Message* end) {
    std::lock_guard<std::mutex> lock(mutex);
    batches.push_back(static_cast<size_t>(end - start));
    for (Message* m = start; m != end; ++m) {
      texts.push_back(m->getPayload().apply_visitor(Data_tToString()) + " " +
                      Data_tToString()(m->getMetadataMap()));
    }
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return texts.size();
  }
  std::mutex mutex;
  std::vector<size_t> batches;
  Texts texts;
};

struct RecordingHostSide : HostSide {
  RecordingHostSide(Received& received, std::atomic<int>& failures) : received(received), failures(failures) {}
  void sendBatchTowardsHost(Message* start, Message* end) override {
    if (failures > 0) {
      --failures;
      throw std::runtime_error("the host refused the batch");
    }
    received.add(start, end);
  }
  Received& received;
  std::atomic<int>& failures;
};

class OVChannelTest : public ::testing::Test {
 protected:
  void make(const std::string& extra = "") {
    host.makeTransport = [this](void* factory, const std::string& chainId, const map_t& c,
                                const std::string& defaultChannel, const list_t& subscribe, void* chain) -> void* {
      chainmanagers::ManagedTransportConstructorParameters p("OVTransport", chainId, c, &host, defaultChannel,
                                                            subscribe, chain);
      OVTransport* made = (*static_cast<chainmanagers::ChainManagerHost<OVTransport>::TransportFactory*>(factory))(p);
      made->setNextTowardsHost(std::make_unique<RecordingHostSide>(received, hostFailures));
      std::lock_guard<std::mutex> lock(mutex);
      subscriptions[chainId] = subscribe.size() == 0 ? "" : get<std::string>(subscribe[0]);
      return made;
    };
    host.onStart = [](void* transport) { static_cast<OVTransport*>(transport)->start(); };
    host.onDestroy = [](void* transport) {
      static_cast<OVTransport*>(transport)->shutdown();
      delete static_cast<OVTransport*>(transport);
    };
    map_t config = yamlMap("rnames: " + realm.rname() + "\nsession: {poolSize: 1}\n" + extra);
    map_t chains = yamlMap(kDefinitions);
    manager = std::make_unique<OVManager>(
        chainmanagers::ChainManagerConstructorParameters(config, "OVManager", "OVTransport", &host, chains, nullptr));
    manager->start();
  }
  OVTransport* transport(const std::string& chainId) {
    auto chain = host.getChainById(chainId);
    if (!chain) return nullptr;
    auto* made = dynamic_cast<TransportCMarker*>(chain->getTransport().get());
    return made != nullptr ? static_cast<OVTransport*>(made->pluginObject()) : nullptr;
  }
  std::string status(const std::string& suffix) { return environment.statuses()["user-OVManager" + suffix]; }
  Texts at(trw_log_level_t level) { return log.at(level); }
  void TearDown() override {
    if (manager) manager->shutdown();
    manager.reset();
  }

  PluginLogScope log{TRW_LOG_DEBUG};
  StandInEnvironment environment;
  SdkChainHost host{&environment};
  RealmStandIn realm{"realm-a"};
  Received received;
  // Batches towards the host to refuse.
  std::atomic<int> hostFailures{0};
  std::mutex mutex;
  std::map<std::string, std::string> subscriptions;
  std::unique_ptr<OVManager> manager;
};

TEST(OVChannelNames, AreEscapedByCodePointAndBrokenSequencesByteByByte) {
  struct Case {
    std::string name, escaped;
  } cases[] = {
      {"orders/new", "orders#2f#new"}, {"caf\xc3\xa9", "caf#e9#"},     {"\xe2\x82\xac" "5", "#20ac#5"},
      {"a.b c", "a#2e#b#20#c"},        {"#", "#23#"},                  {"A_z-9", "A_z-9"},
      {"\xf0\x9f\x98\x80", "#1f600#"}, {"x\x80y", "x#80#y"},           {"cut\xe2\x82", "cut#e2##82#"},
      {"\xc3", "#c3#"},                {"\xc3(", "#c3##28#"},
  };
  for (const Case& c : cases) EXPECT_EQ(OVManager::OVChannelListener::escapeChannelName(c.name), c.escaped) << c.name;
}

// Each test makes its own manager (one per process), so each option set
// is a test of its own.
TEST(OVTransportOptions, OnlyTheAutomaticPayloadModeAndKnownOptionsAreAccepted) {
  struct Case {
    std::string yaml, error;
  } cases[] = {
      {"{payloadMode: binary}", "OVTransport configuration payloadMode must be auto"},
      {"{channelPattern: 'any(thing'}", ""},
      {"{setTypeFromTag: false, payloadMode: auto}", ""},
      {"{bogus: 1}", "Unknown configuration element bogus in OVTransport"},
  };
  for (const Case& c : cases) {
    chainmanagers::ManagedTransportConstructorParameters p("OVTransport", "c", yamlMap(c.yaml), nullptr, "ov:x",
                                                          list_t(), nullptr);
    EXPECT_EQ(failureOf([&] { OVTransport(p, nullptr, nullptr, false); }), c.error) << c.yaml;
  }
}

TEST(OVTransportConversion, PropertiesBecomeValuesByTheirTypeCode) {
  skelder::sEventProperties p;
  p.putValue("text", fObject(fObject::STRING, std::string("x")));
  p.putValue("int", fObject(fObject::INTEGER, int32_t(-7)));
  p.putValue("char", fObject(fObject::CHARACTER, static_cast<char>(200)));
  p.putValue("byte", fObject(fObject::BYTE, uint8_t(200)));
  p.putValue("short", fObject(fObject::SHORT, int16_t(-3)));
  p.putValue("float", fObject(fObject::FLOAT, 0.5f));
  p.putValue("chars", fObject(fObject::CHARACTER_ARRAY, std::vector<char>{'a', static_cast<char>(255)}));
  p.putValue("bytes", fObject(fObject::BYTE_ARRAY, std::vector<uint8_t>{255}));
  p.putValue("flags", fObject(fObject::BOOLEAN_ARRAY, std::vector<bool>{true, false}));
  p.putValue("none", fObject(fObject::LONG_ARRAY, std::vector<int64_t>{}));
  p.putValue("odd", fObject(8, int64_t(42)));
  auto nested = std::make_unique<skelder::sEventProperties>();
  nested->put("ok", true);
  p.put("map", std::move(nested));
  std::vector<std::unique_ptr<skelder::sEventProperties>> maps;
  maps.push_back(std::make_unique<skelder::sEventProperties>());
  maps.back()->put("k", 1LL);
  p.put("maps", std::move(maps));
  map_t converted = OVTransport::convertSEventDictionary(&p);
  const std::pair<const char*, const char*> expected[] = {
      {"text", "x"},           {"int", "-7"},          {"char", "-56"},       {"byte", "200"},
      {"short", "-3"},         {"float", "5E-1"},      {"chars", "[97,-1]"},  {"bytes", "[255]"},
      {"flags", "[true,false]"}, {"none", "[]"},       {"odd", "42"},         {"map", "{ok:true}"},
      {"maps", "[{k:1}]"},
  };
  EXPECT_EQ(converted.size(), std::size(expected));
  for (const auto& [key, text] : expected) {
    auto found = converted.find(data_t(key));
    ASSERT_NE(found, converted.end()) << key;
    EXPECT_EQ(found->second.apply_visitor(Data_tToString()), text) << key;
  }
}

TEST(OVTransportTrace, ABinaryPayloadIsDumpedInRowsOfSixteenBytes) {
  PluginLogScope log{TRW_LOG_TRACE};
  Logger logger("connectivity.ov.c");
  std::string bytes = "0123456789abcdef\x01Z";
  log_trace_binary(logger, buffer_t(bytes.data(), bytes.size()), "ov:x", "Dump of %s: %s");
  ASSERT_EQ(log.at(TRW_LOG_TRACE).size(), 1u);
  EXPECT_NE(log.at(TRW_LOG_TRACE)[0].find(
                "Dump of ov:x: \n"
                "0000:   30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66    0123456789abcdef\n"
                "0010:   01 5a                                              .Z\n"),
            std::string::npos)
      << log.at(TRW_LOG_TRACE)[0];
}

TEST_F(OVChannelTest, ARealmNameDropsThePrefixAndIsEscaped) {
  realm.addChannel("orders#2f#new");
  make();
  OVManager::OVChannelListener listener(manager.get());
  EXPECT_EQ(listener.lookupChannel("ov:orders/new", TOWARDS_HOST)->getName(), "orders#2f#new");
  EXPECT_EQ(listener.lookupChannel("ov:absent", TOWARDS_HOST), nullptr);
  EXPECT_EQ(countContaining(at(TRW_LOG_ERROR), "OV interface: Channel not found absent. channel lookup mode=error"), 1u);
}

TEST_F(OVChannelTest, ARealmNameKeepsThePrefixWhenAsked) {
  realm.addChannel("ov#3a#orders#2f#new");
  make("channel: {includePrefixOnOV: true}");
  OVManager::OVChannelListener listener(manager.get());
  EXPECT_EQ(listener.lookupChannel("ov:orders/new", TOWARDS_HOST)->getName(), "ov#3a#orders#2f#new");
}

TEST_F(OVChannelTest, ARealmNameIsLeftUnescapedWhenAsked) {
  realm.addChannel("orders/new");
  make("channel: {escapeNamesOnOV: false, missingChannelMode: ignore}");
  OVManager::OVChannelListener listener(manager.get());
  EXPECT_EQ(listener.lookupChannel("ov:orders/new", TOWARDS_HOST)->getName(), "orders/new");
  EXPECT_EQ(listener.lookupChannel("ov:absent", TOWARDS_HOST), nullptr);
  EXPECT_EQ(countContaining(at(TRW_LOG_ERROR), "Channel not found"), 0u);
  EXPECT_EQ(countContaining(at(TRW_LOG_DEBUG), "OV interface: Channel not found absent. channel lookup mode=ignore"), 1u);
}

TEST_F(OVChannelTest, BothDirectionsMakeTheirOwnChainsAndAMissingChannelIsCreatedWhenAsked) {
  make("channel: {missingChannelMode: create}");
  host.announceChannel("ov:x", true);
  host.announceChannel("ov:x", false);
  ASSERT_NE(transport("OVManager-ToOV[ov:x]"), nullptr);
  ASSERT_NE(transport("OVManager-FromOV[ov:x]"), nullptr);
  EXPECT_EQ(subscriptions["OVManager-ToOV[ov:x]"], "ov:x");
  EXPECT_EQ(subscriptions["OVManager-FromOV[ov:x]"], "");
  EXPECT_EQ(manager->chainCount(), 2u);
  skelder::sChannelAttributes made = realm.attributesOf("x");
  EXPECT_EQ(made.getMaxEvents(), 20000);
  EXPECT_TRUE(made.getUseJMSEngine());
  EXPECT_TRUE(made.getProperties().getHonorCapacityWhenFull());
  // Without configured permissions the session's user gets its four.
  std::string user = manager->getNextSession()->getSession().getSubjectObject();
  long mask = skelder::sStorePermissionGenerator::getStorePermissions(
      {skelder::sPermission::NAMED, skelder::sChannelPermission::SUBSCRIBE, skelder::sChannelPermission::PUBLISH,
       skelder::sChannelPermission::LAST_EID});
  EXPECT_EQ(realm.permissionsOf("x"),
            (std::vector<skelder::sStorePermission>{skelder::sStorePermission::createForUser(user + "@*", mask)}));

  // The same channel again leaves the chain; a re-created one replaces it.
  host.announceChannel("ov:x", true);
  EXPECT_EQ(manager->chainCount(), 2u);
  host.announceChannel("ov:x", true, false);
  EXPECT_EQ(transport("OVManager-ToOV[ov:x]"), nullptr);
  EXPECT_EQ(manager->chainCount(), 1u);
}

TEST_F(OVChannelTest, AChannelRecreatedOnTheRealmGetsANewChainAndACreationRaceIsLookedUpAgain) {
  realm.addChannel("x");
  make("channel: {missingChannelMode: create}");
  host.announceChannel("ov:x", true);
  OVTransport* first = transport("OVManager-ToOV[ov:x]");
  ASSERT_NE(first, nullptr);
  realm.deleteChannel("x");
  int64_t again = realm.addChannel("x");
  host.announceChannel("ov:x", true);
  OVTransport* second = transport("OVManager-ToOV[ov:x]");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->getChannel()->getChannelAttributes()->getUniqueId(), again);
  EXPECT_EQ(manager->chainCount(), 1u);

  // Another party creates the channel between the lookup and the creation.
  realm.addChannel("y");
  realm.hideChannelOnce("y");
  OVManager::OVChannelListener listener(manager.get());
  EXPECT_EQ(listener.lookupChannel("ov:y", TOWARDS_HOST)->getName(), "y");
  EXPECT_EQ(countContaining(at(TRW_LOG_DEBUG), "OV interface: Channel already exists, will re-try lookup"), 1u);
}

TEST_F(OVChannelTest, ABatchIsOneTransactionAndABadMessageDropsTheBatch) {
  realm.addChannel("x");
  make();
  host.announceChannel("ov:x", true);
  OVTransport* t = transport("OVManager-ToOV[ov:x]");
  ASSERT_NE(t, nullptr);
  std::vector<Message> batch;
  for (int i = 0; i < 3; ++i) {
    map_t payload;
    payload[data_t("n")] = data_t(static_cast<int64_t>(i));
    payload[data_t(0.1)] = data_t("tenth");
    map_t metadata;
    metadata[data_t("trw.type")] = data_t("Tick");
    batch.emplace_back(data_t(std::move(payload)), std::move(metadata));
  }
  t->sendBatchTowardsTransport(batch.data(), batch.data() + batch.size());
  auto stored = realm.storedEvents("x");
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[2]->getEventTag(), "Tick");
  EXPECT_EQ(stored[2]->getProperties()->get("n")->getLong(), 2);
  EXPECT_EQ(stored[2]->getProperties()->get("0.10000000000000001")->getString(), "tenth");
  EXPECT_EQ(realm.commits(), 1);
  EXPECT_EQ(status(".messagesTowardsTransport"), "3");

  std::vector<Message> bad;
  bad.emplace_back(data_t(map_t()), map_t());
  bad.back().getMetadataMap()[data_t("trw.type")] = data_t("Tick");
  bad.emplace_back(data_t("text"), map_t());
  bad.back().getMetadataMap()[data_t("trw.type")] = data_t("Tick");
  t->sendBatchTowardsTransport(bad.data(), bad.data() + bad.size());
  EXPECT_EQ(realm.storedEvents("x").size(), 3u);
  EXPECT_EQ(countContaining(at(TRW_LOG_ERROR),
                            "OV interface: Failed to send event (std) on channel \"ov:x\": Expecting events in either "
                            "buffer or map form but actually found string"),
            1u);

  // A commit the realm refuses for a limit is retried until it passes.
  realm.failCommits("limit", 2);
  t->sendBatchTowardsTransport(batch.data(), batch.data() + 1);
  EXPECT_EQ(realm.storedEvents("x").size(), 4u);
  EXPECT_EQ(countContaining(at(TRW_LOG_DEBUG), "OV interface: Retrying to commit 1 messages to OV channel ov:x"), 2u);
}

TEST_F(OVChannelTest, ConsumedEventsReachTheHostInBatchesCutWhenTheQueueRunsEmpty) {
  realm.addChannel("x");
  make();
  host.announceChannel("ov:x", false);
  ASSERT_TRUE(eventually([&] { return realm.subscribers("x") == 1; }));
  std::vector<std::shared_ptr<skelder::sConsumeEvent>> burst;
  for (int i = 0; i < 2500; ++i) {
    auto event = std::make_shared<skelder::sConsumeEvent>("Tick", nullptr, 0);
    auto properties = std::make_unique<skelder::sEventProperties>();
    properties->putValue("c", fObject(fObject::CHARACTER, static_cast<char>(200)));
    properties->putValue("y", fObject(fObject::BYTE, static_cast<uint8_t>(200)));
    event->setProperties(std::move(properties));
    burst.push_back(event);
  }
  realm.publish("x", burst);
  ASSERT_TRUE(eventually([&] { return received.count() == 2500; }));
  // At most 1,000 a batch; where the cuts fall besides depends on when the
  // consumer finds the queue empty while the burst is still arriving.
  size_t total = 0;
  for (size_t batch : received.batches) {
    EXPECT_LE(batch, 1000u);
    total += batch;
  }
  EXPECT_EQ(total, 2500u);
  EXPECT_GE(received.batches.size(), 3u);
  // The count is updated once the host has taken the last batch.
  EXPECT_TRUE(eventually([&] { return status(".messagesTowardsHost") == "2500"; }))
      << status(".messagesTowardsHost");
  EXPECT_NE(received.texts[0].find("c:-56"), std::string::npos) << received.texts[0];
  EXPECT_NE(received.texts[0].find("y:200"), std::string::npos) << received.texts[0];
  EXPECT_NE(received.texts[0].find("trw.type:Tick"), std::string::npos) << received.texts[0];

  // A deleted channel ends its chain, on the manager's destroy thread.
  realm.deleteChannel("x");
  EXPECT_TRUE(eventually([&] { return manager->chainCount() == 0; }));
  EXPECT_EQ(received.count(), 2500u);
  EXPECT_EQ(countContaining(at(TRW_LOG_WARN), "OV interface: OV Channel ov:x appears to have been deleted, deleting chain"),
            1u);
}

TEST_F(OVChannelTest, ABatchTheHostRefusesIsLoggedAndTheSlotsStartAfresh) {
  realm.addChannel("x");
  make();
  host.announceChannel("ov:x", false);
  ASSERT_TRUE(eventually([&] { return realm.subscribers("x") == 1; }));
  hostFailures = 1;
  auto one = [] { return std::make_shared<skelder::sConsumeEvent>("Tick", "ab", 2); };
  realm.publish("x", {one()});
  ASSERT_TRUE(eventually([&] { return hostFailures == 0; }));
  realm.publish("x", {one(), one()});
  ASSERT_TRUE(eventually([&] { return received.count() == 2; }));
  EXPECT_EQ(received.batches, (std::vector<size_t>{2}));
  EXPECT_EQ(countContaining(at(TRW_LOG_ERROR), "OV interface: Lost 1 events from OV channel ov:x: the host refused"), 1u);
  EXPECT_TRUE(eventually([&] { return status(".messagesTowardsHost") == "2"; })) << status(".messagesTowardsHost");
}

TEST_F(OVChannelTest, ABatchIsRetriedWhileTheRealmIsAwayUntilTheTransportStops) {
  realm.addChannel("x");
  make();
  host.announceChannel("ov:x", true);
  OVTransport* t = transport("OVManager-ToOV[ov:x]");
  ASSERT_NE(t, nullptr);
  realm.stop();
  ASSERT_TRUE(eventually([&] { return status(".status") == "FAILED"; }));
  std::vector<Message> batch;
  batch.emplace_back(data_t(map_t()), map_t());
  batch.back().getMetadataMap()[data_t("trw.type")] = data_t("Tick");
  std::atomic<bool> done{false};
  std::thread sending([&] {
    t->sendBatchTowardsTransport(batch.data(), batch.data() + 1);
    done = true;
  });
  const std::string retry = "OV interface: Session is currently not connected, will retry to publish message(s)";
  ASSERT_TRUE(eventually([&] { return countContaining(at(TRW_LOG_DEBUG), retry) >= 3; }));
  EXPECT_FALSE(done);
  t->shutdown();
  sending.join();
  EXPECT_EQ(countContaining(at(TRW_LOG_DEBUG), "OV interface: Sent 1 events to OV channel ov:x"), 0u);
}

TEST_F(OVChannelTest, ShutdownEndsALookupThatWaitsForAnAbsentRealm) {
  make();
  realm.stop();
  ASSERT_TRUE(eventually([&] { return status(".status") == "FAILED"; }));
  std::atomic<bool> done{false};
  std::thread notifying([&] {
    host.announceChannel("ov:x", true);
    done = true;
  });
  ASSERT_TRUE(eventually([&] { return countContaining(at(TRW_LOG_DEBUG), "will retry") > 0; }));
  manager->shutdown();
  // The lookup ends with the shutdown; the notifying thread notes it a moment
  // after the call returns.
  EXPECT_TRUE(eventually([&] { return done.load(); })) << "the lookup went on after the shutdown";
  notifying.join();
  EXPECT_EQ(manager->chainCount(), 0u);
  manager.reset();
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
