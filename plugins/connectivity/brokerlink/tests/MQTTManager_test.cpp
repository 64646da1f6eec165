// The MQTT chain manager and its transports over the SDK's stand-in host,
// against a real mosquitto broker that the tests start on 127.0.0.1: the
// configuration, the connection's life (refusals, outages, TLS), the
// channel-to-chain mapping, routing towards the host and publishing with
// its flow control.
#include "MQTTManager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <malloc.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtime keeps the allocator's figures; GCC ships no
// header for its interface, so the one call used is declared here.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "MQTTTransport.h"
#include "MosquittoBroker.h"
#include "ScriptedMqttPeer.h"
#include "connectivity/ChainManagers.h"
#include "connectivity/ChannelLifecycleNotification.h"
#include "connectivity/HostTakenNotices.h"
#include "PluginLogScope.h"
#include "SdkChainHost.h"
#include "testsupport/ForeignPeer.h"
#include "YamlConfig.h"
#include "connectivity/get.h"
#include "core/UserStatusHandler.h"
#include "logging/CoalescedLine.h"
#include "platform/Platform.h"

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {
namespace {

using chainmanagers::ChainManagerConstructorParameters;
using chainmanagers::ChainManagerHost;
using chainmanagers::ManagedTransportConstructorParameters;
using com::veloq::zavuvivivu::testsupport::ForeignPeer;
using com::veloq::zavuvivivu::testsupport::MosquittoBroker;
using com::veloq::zavuvivivu::testsupport::PluginLogScope;
using com::veloq::zavuvivivu::testsupport::ScriptedMqttPeer;
using com::veloq::zavuvivivu::testsupport::SdkChainHost;
using com::veloq::zavuvivivu::testsupport::StandInEnvironment;
using com::veloq::zavuvivivu::testsupport::yamlMap;
using Texts = std::vector<std::string>;

constexpr auto kPatience = std::chrono::seconds(30);
// A wait slice short enough that a test sees the line a waiter logs after
// each, where the manager's own is 10 seconds.
constexpr std::chrono::milliseconds kShortSlice{5};

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds patience = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

size_t countContaining(const Texts& lines, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

std::string joined(const Texts& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// What reached the host, as "<chain> <payload>@<metadata topic>", in order,
// and the size of each batch that brought it. While held, a batch waits in
// the host until release (or a minute).
class Received {
 public:
  void add(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    if (keep_) entries_.push_back(std::move(entry));
  }
  Texts entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  // From now on what arrives is only counted, so that the record holds no
  // memory of its own.
  void countOnly() {
    std::lock_guard<std::mutex> lock(mutex_);
    keep_ = false;
  }
  bool waitFor(size_t count) {
    return eventually([&] { return this->count() >= count; });
  }
  void batchArrives(size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    batchSizes_.push_back(size);
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::minutes(1), [this] { return !held_; });
    --waiting_;
  }
  std::vector<size_t> batchSizes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return batchSizes_;
  }
  void hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  // True once a batch waits in the host.
  bool waitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this] { return waiting_ > 0; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Texts entries_;
  size_t count_ = 0;
  bool keep_ = true;
  std::vector<size_t> batchSizes_;
  bool held_ = false;
  int waiting_ = 0;
};

class RecordingHostSide : public HostSide {
 public:
  RecordingHostSide(Received& received, std::string chain) : received_(received), chain_(std::move(chain)) {}
  void sendBatchTowardsHost(Message* start, Message* end) override {
    received_.batchArrives(static_cast<size_t>(end - start));
    for (Message* m = start; m != end; ++m) {
      const buffer_t& payload = get<buffer_t>(m->getPayload());
      const map_t& mqtt = get<map_t>(m->getMetadataMap().find(data_t("mqtt"))->second);
      received_.add(chain_ + " " + std::string(reinterpret_cast<const char*>(payload.data()), payload.size()) + "@" +
                    get<std::string>(mqtt.find(data_t("topic"))->second));
    }
  }

 private:
  Received& received_;
  const std::string chain_;
};

std::shared_ptr<MosquittoBroker> sharedBroker() {
  static std::shared_ptr<MosquittoBroker> broker = std::make_shared<MosquittoBroker>();
  return broker;
}

// One record of the plug-in log for the whole program: every manager and
// transport logs into it, each under its own categories.
PluginLogScope& processLog() {
  static PluginLogScope* log = new PluginLogScope(TRW_LOG_DEBUG);
  return *log;
}

void sendBuffers(MQTTTransport* transport, const Texts& payloads) {
  std::vector<Message> batch;
  for (const std::string& p : payloads) batch.emplace_back(data_t(buffer_t(p.data(), p.size())));
  transport->sendBatchTowardsTransport(batch.data(), batch.data() + batch.size());
}

const char* const kDefinition = "{d: [{codec: {}}, {brokerlink: {}}]}";

// A manager "m" over the stand-in host, whose chains' transports record
// what they hand to the host and are started, shut down and deleted as the
// host's entry points would.
struct ManagerScope {
  // Managers alive at once need names of their own: the status items' keys
  // are the process's.
  explicit ManagerScope(const std::string& config, const std::string& definitions = kDefinition,
                        const std::string& name = "m")
      : name(name) {
    // The first scope of a test starts the record afresh.
    if (live == 0) log.clear();
    host.makeTransport = [this](void* factory, const std::string& chainId, const map_t& c,
                                const std::string& defaultChannel, const list_t& subscribe, void* chain) -> void* {
      ManagedTransportConstructorParameters p("brokerlink", chainId, c, &host, defaultChannel, subscribe, chain);
      MQTTTransport* made = (*static_cast<ChainManagerHost<MQTTTransport>::TransportFactory*>(factory))(p);
      made->setNextTowardsHost(std::make_unique<RecordingHostSide>(received, chainId));
      return made;
    };
    host.onStart = [](void* transport) { static_cast<MQTTTransport*>(transport)->start(); };
    host.onDestroy = [this](void* transport) {
      static_cast<MQTTTransport*>(transport)->shutdown();
      std::lock_guard<std::mutex> lock(retiredMutex);
      retired.emplace_back(static_cast<MQTTTransport*>(transport));
    };
    map_t managerConfig = yamlMap(config);
    map_t chainDefinitions = yamlMap(definitions);
    manager = std::make_unique<MQTTManager>(
        ChainManagerConstructorParameters(managerConfig, name, "brokerlink", &host, chainDefinitions, nullptr));
    // Counted only once made: a refused configuration runs no destructor,
    // and would otherwise keep the record from ever starting afresh.
    ++live;
  }
  ~ManagerScope() {
    if (manager) manager->shutdown();
    retired.clear();
    manager.reset();
    --live;
  }

  std::string status() { return environment.statuses()["user-" + manager->getManagerName() + ".status"]; }
  // The lines of this manager and its transports.
  Texts mine(const Texts& lines) {
    const std::string manager = "<connectivity." + name + ".brokerlink> ";
    const std::string transports = "<connectivity.brokerlink." + name + "-";
    Texts kept;
    for (const std::string& line : lines) {
      if (line.rfind(manager, 0) == 0 || line.rfind(transports, 0) == 0) kept.push_back(line);
    }
    return kept;
  }
  Texts at(trw_log_level_t level) { return mine(log.at(level)); }
  Texts all() { return mine(log.all()); }
  bool logged(trw_log_level_t level, const std::string& text) {
    return eventually([&] { return countContaining(at(level), text) > 0; });
  }
  bool online() {
    return eventually([&] { return status() == "ONLINE"; });
  }
  MQTTTransport* transport(const std::string& chainId) {
    auto chain = host.getChainById(chainId);
    if (!chain) return nullptr;
    auto* made = dynamic_cast<cx_marker*>(chain->getTransport().get());
    return made != nullptr ? static_cast<MQTTTransport*>(made->pluginObject()) : nullptr;
  }
  // The host comes into use of channel towards the host and is ready for it;
  // while connected, until the broker has answered the subscription, so that
  // what a test publishes next is delivered.
  MQTTTransport* consume(const std::string& channel) {
    host.announceChannel(channel, false);
    MQTTTransport* t = transport("m-FromMQTT[" + channel.substr(5) + "]");
    if (t == nullptr) return t;
    t->hostReady();
    if (manager->isConnected()) eventually([&] { return manager->getPendingSubscriptionCount() == 0; });
    return t;
  }
  // The host sends buffers to channel.
  MQTTTransport* produce(const std::string& channel) {
    host.announceChannel(channel, true);
    return transport("m-ToMQTT[" + channel.substr(5) + "]");
  }
  void destroyChannel(const std::string& channel, bool towardsTransport) {
    host.announceChannel(channel, towardsTransport, false);
  }

  using cx_marker = com::tarnwell::connectivity10_11_1::TransportCMarker;
  static inline int live = 0;  // scopes alive, on the test's thread

  const std::string name;
  PluginLogScope& log = processLog();
  StandInEnvironment environment;
  SdkChainHost host{&environment};
  Received received;
  // Transports the manager destroyed, deleted with the scope, once the
  // test has joined its threads: a sender that shutdown releases may still
  // be returning through one.
  std::mutex retiredMutex;
  std::vector<std::unique_ptr<MQTTTransport>> retired;
  std::unique_ptr<MQTTManager> manager;
};

std::string plain() { return "{brokerURL: '" + sharedBroker()->plainURL() + "'}"; }

// ---- Configuration ----

TEST(MQTTManagerConfiguration, FaultsEndTheConstruction) {
  const struct {
    std::string config;
    std::string definitions;
    std::string failure;
  } cases[] = {
      {"{}", kDefinition, "MQTTManager missing required configuration element brokerURL"},
      {"{brokerURL: 'tcp://127.0.0.1:1', port: 1883}", kDefinition,
       "Unknown configuration element port in MQTTManager"},
      {"{brokerURL: 'tcp://127.0.0.1:1', authentication: {username: alice}}", kDefinition,
       "MQTTManager/authentication missing required configuration element password"},
      {"{brokerURL: 'tcp://127.0.0.1:1', authentication: alice}", kDefinition,
       "MQTTManager/authentication must be a map not a string"},
      {"{brokerURL: 'tcp://127.0.0.1:1', authentication: {username: a, password: b, token: c}}", kDefinition,
       "Unknown configuration element token in MQTTManager/authentication"},
      {"{brokerURL: 'tcp://127.0.0.1:1', cleanSession: maybe}", kDefinition,
       "MQTTManager configuration cleanSession must be a boolean"},
      {"{brokerURL: 'tcp://127.0.0.1:1'}", "{d: [{c: {}}, {brokerlink: {}}], e: [{c: {}}, {brokerlink: {}}]}",
       "This manager only supports a single chain definition, but there was not exactly one specified."},
      {"{brokerURL: 'tcp://127.0.0.1:1'}", "{}",
       "This manager only supports a single chain definition, but there was not exactly one specified."},
      // A slip in the options is named before the chain it may have left out.
      {"{port: 1}", "{}", "Unknown configuration element port in MQTTManager"},
      {"{brokerURL: 'tcp://127.0.0.1:1', certificateAuthorityFile: /nonexistent/ca.pem}", kDefinition,
       "Could not find the certificate authority file '/nonexistent/ca.pem'."},
      {"{brokerURL: 'nonsense://127.0.0.1:1'}", kDefinition,
       "MQTTManager could not create the MQTT client for \"nonsense://127.0.0.1:1\": its scheme is none the client "
       "speaks (tcp://, mqtt://, ssl://, mqtts://, ws:// or wss://), return code -14"},
      {"{brokerURL: 'htp://127.0.0.1:1883'}", kDefinition,
       "MQTTManager could not create the MQTT client for \"htp://127.0.0.1:1883\": its scheme is none the client "
       "speaks (tcp://, mqtt://, ssl://, mqtts://, ws:// or wss://), return code -14"},
      {"{brokerURL: 'not a url'}", kDefinition,
       "MQTTManager configuration brokerURL \"not a url\" is not a broker URL: it is not of the form "
       "<scheme>://<host>[:<port>]"},
      {"{brokerURL: '127.0.0.1:1883'}", kDefinition,
       "MQTTManager configuration brokerURL \"127.0.0.1:1883\" is not a broker URL: it is not of the form "
       "<scheme>://<host>[:<port>]"},
      {"{brokerURL: 'tcp://'}", kDefinition,
       "MQTTManager configuration brokerURL \"tcp://\" is not a broker URL: it names no host"},
      {"{brokerURL: 'tcp://:1883'}", kDefinition,
       "MQTTManager configuration brokerURL \"tcp://:1883\" is not a broker URL: it names no host"},
      {"{brokerURL: 'tcp://my broker:1883'}", kDefinition,
       "MQTTManager configuration brokerURL \"tcp://my broker:1883\" is not a broker URL: it holds a blank or a "
       "control character"},
      {"{brokerURL: 'tcp://127.0.0.1:70000'}", kDefinition,
       "MQTTManager configuration brokerURL \"tcp://127.0.0.1:70000\" is not a broker URL: its port is not a number "
       "from 1 to 65535"},
      {"{brokerURL: 'tcp://127.0.0.1:x'}", kDefinition,
       "MQTTManager configuration brokerURL \"tcp://127.0.0.1:x\" is not a broker URL: its port is not a number from "
       "1 to 65535"},
  };
  for (const auto& c : cases) {
    try {
      ManagerScope scope(c.config, c.definitions);
      ADD_FAILURE() << "accepted " << c.config;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.failure) << c.config;
    }
  }
}

TEST(MQTTManagerConfiguration, GeneratesADistinctClientIdUnlessOneIsGiven) {
  ManagerScope first("{brokerURL: 'tcp://127.0.0.1:1'}", kDefinition, "first");
  ManagerScope second("{brokerURL: 'tcp://127.0.0.1:1'}", kDefinition, "second");
  const std::regex generated("wlq[0-9a-f]{16}");
  EXPECT_TRUE(std::regex_match(first.manager->getClientId(), generated)) << first.manager->getClientId();
  EXPECT_TRUE(std::regex_match(second.manager->getClientId(), generated));
  EXPECT_NE(first.manager->getClientId(), second.manager->getClientId());
  ManagerScope given("{brokerURL: 'tcp://127.0.0.1:1', mqttClientId: plant-7}");
  EXPECT_EQ(given.manager->getClientId(), "plant-7");
}

TEST(MQTTManagerConfiguration, StatusItemsStartAndWeakenedTrustIsWarnedOf) {
  ManagerScope quiet("{brokerURL: 'ssl://127.0.0.1:1', authentication: {username: a, password: secret-pw}}");
  EXPECT_EQ(quiet.status(), "STARTING");
  auto statuses = quiet.environment.statuses();
  EXPECT_EQ(statuses["user-m.messagesTowardsHost"], "0");
  EXPECT_EQ(statuses["user-m.messagesTowardsTransport"], "0");
  EXPECT_EQ(statuses["user-m.KPIs"], "m.messagesTowardsHost,m.messagesTowardsTransport");
  EXPECT_TRUE(quiet.at(TRW_LOG_WARN).empty()) << joined(quiet.at(TRW_LOG_WARN));

  const struct {
    const char* config;
    const char* warning;
  } cases[] = {
      {"{brokerURL: 'tcp://127.0.0.1:1', authentication: {username: a, password: secret-pw}}",
       "the authentication password crosses the network in clear"},
      {"{brokerURL: 'ws://127.0.0.1:1', authentication: {username: a, password: secret-pw}}",
       "the authentication password crosses the network in clear"},
      {"{brokerURL: 'ssl://127.0.0.1:1', acceptUnrecognizedCertificates: true}",
       "acceptUnrecognizedCertificates is true"},
  };
  int n = 0;
  for (const auto& c : cases) {
    ManagerScope scope(c.config, kDefinition, "warned" + std::to_string(n++));
    const Texts warnings = scope.at(TRW_LOG_WARN);
    EXPECT_EQ(countContaining(warnings, c.warning), 1u) << c.config << "\n" << joined(warnings);
    EXPECT_EQ(countContaining(scope.log.all(), "secret-pw"), 0u) << "a password was logged";
  }
}

// The environment's bound on held arrivals is read whole: a value that is
// not one positive integer from end to end is named and ignored, never
// taken for no bound.
TEST(MQTTManagerConfiguration, TheEnvironmentsBoundIsReadWhole) {
  const char* const notPositive = "not a positive integer";
  const struct {
    const char* text;
    size_t bound;
    const char* why;
  } cases[] = {
      {"1000", 1000, ""},
      {"1000 ", 1000, ""},
      {" 2048", 2048, ""},
      // Its bound is 2^64-1, not the 2^63-1 of a signed reading.
      {"18446744073709551615", SIZE_MAX, ""},
      {" -1", MQTTManager::kMaxHeldArrivalBytes, notPositive},
      {"-1", MQTTManager::kMaxHeldArrivalBytes, notPositive},
      {"0", MQTTManager::kMaxHeldArrivalBytes, notPositive},
      {"99999999999999999999", MQTTManager::kMaxHeldArrivalBytes, "past its bound of 18446744073709551615"},
      {"12x", MQTTManager::kMaxHeldArrivalBytes, notPositive},
      {"1.5", MQTTManager::kMaxHeldArrivalBytes, notPositive},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    setenv("VQ_MQTT_MAX_HELD_BYTES", c.text, 1);
    ManagerScope scope("{brokerURL: 'tcp://127.0.0.1:1'}", kDefinition, "held" + std::to_string(n++));
    unsetenv("VQ_MQTT_MAX_HELD_BYTES");
    EXPECT_EQ(scope.manager->getMaxHeldArrivalBytes(), c.bound);
    const bool refused = c.bound == MQTTManager::kMaxHeldArrivalBytes;
    EXPECT_EQ(countContaining(scope.at(TRW_LOG_WARN), std::string("Ignoring VQ_MQTT_MAX_HELD_BYTES=") + c.text + ": " +
                                                          c.why + "; using " +
                                                          std::to_string(MQTTManager::kMaxHeldArrivalBytes)),
              refused ? 1u : 0u)
        << joined(scope.at(TRW_LOG_WARN));
  }
}

// ---- Connection ----

TEST(MQTTManagerConnection, ConnectsAndGoesOnline) {
  ManagerScope scope(plain());
  scope.manager->start();
  ASSERT_TRUE(scope.online());
  EXPECT_EQ(countContaining(scope.at(TRW_LOG_INFO), "MQTT interface: Interface initialised"), 1u);
  const std::string connected = "Connected to broker \"" + sharedBroker()->plainURL() + "\" with client id \"" +
                                scope.manager->getClientId() + "\"";
  EXPECT_TRUE(scope.logged(TRW_LOG_INFO, connected)) << joined(scope.at(TRW_LOG_INFO));
  EXPECT_EQ(scope.host.calls()[0], "addChannelListener connectivity.m.brokerlink prefix=mqtt:");
  scope.manager->shutdown();
  EXPECT_TRUE(scope.logged(TRW_LOG_INFO, "Disconnected from broker \"" + sharedBroker()->plainURL() + "\""));
  EXPECT_FALSE(scope.manager->isConnected());
}

TEST(MQTTManagerConnection, CredentialsAreCheckedAndARefusalIsFatalOnce) {
  ManagerScope right("{brokerURL: '" + sharedBroker()->authURL() +
                     "', authentication: {username: alice, password: wonderland}}");
  right.manager->start();
  EXPECT_TRUE(right.online());

  ManagerScope wrong("{brokerURL: '" + sharedBroker()->authURL() +
                         "', authentication: {username: alice, password: looking-glass}}",
                     kDefinition, "wrong");
  wrong.manager->start();
  ASSERT_TRUE(wrong.logged(TRW_LOG_ERROR, ", will never try to re-connect"));
  EXPECT_TRUE(wrong.manager->isStopped());
  // No retry follows: a second connect attempt would log again.
  ManagerScope anonymous("{brokerURL: '" + sharedBroker()->authURL() + "'}", kDefinition, "anonymous");
  anonymous.manager->start();
  ASSERT_TRUE(anonymous.logged(TRW_LOG_ERROR, ", will never try to re-connect"));
  const Texts errors = wrong.at(TRW_LOG_ERROR);
  ASSERT_EQ(countContaining(errors, "will never try"), 1u) << joined(errors);
  EXPECT_NE(errors[0].find("Unable to connect to broker \"" + sharedBroker()->authURL() + "\": "), std::string::npos);
  EXPECT_EQ(wrong.status(), "STARTING");
  EXPECT_EQ(countContaining(wrong.log.all(), "looking-glass"), 0u);
  EXPECT_EQ(countContaining(wrong.at(TRW_LOG_WARN), "re-connect indefinitely"), 0u);
}

TEST(MQTTManagerConnection, AnOutageIsWarnedOfOnceAndTheTopicsAreSubscribedAgain) {
  MosquittoBroker broker;
  ManagerScope scope("{brokerURL: '" + broker.plainURL() + "'}");
  scope.manager->start();
  ASSERT_TRUE(scope.online());
  scope.consume("mqtt:plant/temp");
  broker.publish("plant/temp", "before");
  ASSERT_TRUE(scope.received.waitFor(1));

  broker.stop();
  ASSERT_TRUE(scope.logged(TRW_LOG_WARN, "Lost connection to broker " + broker.plainURL()));
  EXPECT_TRUE(eventually([&] { return scope.status() == "FAILED"; }));
  ASSERT_TRUE(scope.logged(TRW_LOG_WARN, ", will try to re-connect indefinitely"));
  broker.start();
  ASSERT_TRUE(scope.online());
  ASSERT_TRUE(eventually([&] { return countContaining(scope.at(TRW_LOG_INFO), "Connected to broker") == 2; }));
  // The subscription is back once a publication gets through.
  ASSERT_TRUE(eventually([&] {
    broker.publish("plant/temp", "after");
    return countContaining(scope.received.entries(), "after@plant/temp") > 0;
  }));
  EXPECT_EQ(countContaining(scope.at(TRW_LOG_WARN), "will try to re-connect indefinitely"), 1u)
      << joined(scope.at(TRW_LOG_WARN));
  EXPECT_TRUE(scope.at(TRW_LOG_ERROR).empty()) << joined(scope.at(TRW_LOG_ERROR));
}

// A broker that lets the client in (its CONNACK) and drops the connection
// at once: the manager connects again and again for ever, but writes the
// first rounds (connected, lost, unable to connect) in full and then only a
// count a summary period, not three lines a round.
TEST(MQTTManagerConnection, ABrokerThatDropsEveryConnectionIsWrittenOnceAndThenCounted) {
  ForeignPeer peer(ForeignPeer::Kind::kGreetingThenClosing, std::string("\x20\x02\x00\x00", 4));
  const std::string url = "tcp://127.0.0.1:" + std::to_string(peer.port());
  ManagerScope scope("{brokerURL: '" + url + "'}");
  com::veloq::logging::CoalescedLine::summariseAll();
  scope.log.clear();
  scope.manager->start();
  const std::string summary = "Lost connection to broker " + url + " soon after connecting: ";
  auto summaries = [&] {
    Texts found;
    for (const std::string& line : scope.log.all()) {
      if (line.find(summary) != std::string::npos) found.push_back(line);
    }
    return found;
  };
  // Two summary periods of at least three rounds each (a round takes two
  // connections: the one dropped and the attempt that finds it gone).
  for (int period = 1; period <= 2; ++period) {
    const int until = peer.taken() + 6;
    ASSERT_TRUE(eventually([&] { return peer.taken() >= until; }, std::chrono::seconds(60)))
        << "period " << period << ": " << peer.taken() << " connections";
    com::veloq::logging::CoalescedLine::summariseAll();
    const Texts found = summaries();
    ASSERT_EQ(found.size(), static_cast<size_t>(period)) << joined(scope.log.all());
    const size_t at = found.back().find(summary) + summary.size();
    EXPECT_GE(std::stoi(found.back().substr(at)), 2) << found.back();
  }
  const Texts lines = scope.all();
  EXPECT_EQ(countContaining(lines, "Connected to broker \"" + url + "\""), 2u) << joined(lines);
  // The one written in full; the others are the two summaries.
  EXPECT_EQ(countContaining(lines, "Lost connection to broker " + url), 1u + 2u) << joined(lines);
  EXPECT_EQ(countContaining(lines, "Unable to connect to broker \"" + url + "\""), 1u) << joined(lines);
}

// A broker that lets the server in and closes the connection before it
// answers the subscription has not refused it: the manager connects again
// and subscribes again, for ever, the rounds counted as any other quick
// loss; the subscription made while the channel starts and the ones made
// after each new connection alike. Only a broker's refusal (its SUBACK
// saying failure) stops the manager for good.
TEST(MQTTManagerConnection, ABrokerThatClosesBeforeAnsweringASubscriptionIsConnectedToAgain) {
  ScriptedMqttPeer peer(ScriptedMqttPeer::OnSubscribe::kClose);
  ManagerScope scope("{brokerURL: '" + peer.url() + "'}");
  com::veloq::logging::CoalescedLine::summariseAll();
  scope.log.clear();
  scope.manager->start();
  ASSERT_TRUE(scope.online());
  MQTTTransport* from = scope.consume("mqtt:plant/temp");
  ASSERT_NE(from, nullptr) << "the channel serves: " << joined(scope.all());
  // The first subscription is the transport's own, the others follow each
  // new connection.
  ASSERT_TRUE(eventually([&] { return peer.subscribes() >= 5; }, std::chrono::seconds(60)))
      << peer.subscribes() << " subscriptions, " << peer.connects() << " connections: " << joined(scope.all());
  EXPECT_FALSE(scope.manager->isStopped());
  EXPECT_TRUE(scope.at(TRW_LOG_ERROR).empty()) << joined(scope.at(TRW_LOG_ERROR));
  com::veloq::logging::CoalescedLine::summariseAll();
  const std::string summary = "Lost connection to broker " + peer.url() + " soon after connecting: ";
  const Texts lines = scope.all();
  ASSERT_EQ(countContaining(lines, summary), 1u) << joined(lines);
  for (const std::string& line : lines) {
    if (line.find(summary) != std::string::npos) {
      EXPECT_GE(std::stoi(line.substr(line.find(summary) + summary.size())), 2) << line;
    }
  }

  // A refusal, now, is final.
  peer.setOnSubscribe(ScriptedMqttPeer::OnSubscribe::kRefuse);
  ASSERT_TRUE(scope.logged(TRW_LOG_ERROR, "Unable to connect to broker \"" + peer.url() +
                                              "\": Unable to subscribe to topic, will never try to re-connect"))
      << joined(scope.all());
  EXPECT_TRUE(scope.manager->isStopped());
}

// A broker that lets the server in and drops the connection at once, while
// the server has a topic to subscribe again after each connection: the
// subscription is often cut short in its request (the connection gone as
// the client writes it), which is no refusal but one more connection that
// ended soon after it was made; it is counted in the summaries with the
// others and the manager connects on. Such a cut was logged at ERROR as a
// subscription the broker refused.
TEST(MQTTManagerConnection, ASubscriptionCutByADroppedConnectionIsCountedAsTheDropNotARefusal) {
  ForeignPeer peer(ForeignPeer::Kind::kGreetingThenClosing, std::string("\x20\x02\x00\x00", 4));
  const std::string url = "tcp://127.0.0.1:" + std::to_string(peer.port());
  ManagerScope scope("{brokerURL: '" + url + "'}");
  com::veloq::logging::CoalescedLine::summariseAll();
  scope.log.clear();
  scope.manager->start();
  scope.consume("mqtt:plant/temp");
  ASSERT_TRUE(eventually([&] { return peer.taken() >= 40; }, std::chrono::seconds(120)))
      << peer.taken() << " connections: " << joined(scope.all());
  com::veloq::logging::CoalescedLine::summariseAll();
  EXPECT_FALSE(scope.manager->isStopped());
  EXPECT_TRUE(scope.at(TRW_LOG_ERROR).empty()) << joined(scope.at(TRW_LOG_ERROR));
  const std::string summary = "Lost connection to broker " + url + " soon after connecting: ";
  EXPECT_GE(countContaining(scope.all(), summary), 1u) << joined(scope.all());
}

// A subscription the broker refuses while the channel starts fails the
// channel's start, and the manager connects no more for it.
TEST(MQTTManagerConnection, ASubscriptionRefusedAtTheChannelsStartFailsTheChannel) {
  ScriptedMqttPeer peer(ScriptedMqttPeer::OnSubscribe::kRefuse);
  ManagerScope scope("{brokerURL: '" + peer.url() + "'}");
  scope.manager->start();
  ASSERT_TRUE(scope.online());
  scope.host.announceChannel("mqtt:plant/temp", false);
  EXPECT_EQ(countContaining(scope.log.all(), "Unable to subscribe to topic. will never try to re-connect"), 1u)
      << joined(scope.log.all());
  EXPECT_EQ(scope.transport("m-FromMQTT[plant/temp]"), nullptr);
  EXPECT_EQ(peer.subscribes(), 1);
  EXPECT_EQ(peer.connects(), 1);
}

TEST(MQTTManagerConnection, TLSVerifiesTheBrokerAndItsHostName) {
  const std::string ca = sharedBroker()->caFile;
  ManagerScope trusted("{brokerURL: '" + sharedBroker()->tlsURL() + "', certificateAuthorityFile: '" + ca + "'}");
  trusted.manager->start();
  EXPECT_TRUE(trusted.online()) << joined(trusted.all());

  const struct {
    std::string config;
    bool connects;
  } cases[] = {
      // A certificate of a trusted authority issued for another host.
      {"{brokerURL: '" + sharedBroker()->otherHostURL() + "', certificateAuthorityFile: '" + ca + "'}", false},
      // An authority this client does not know.
      {"{brokerURL: '" + sharedBroker()->tlsURL() + "'}", false},
      // Verification off: anything passes.
      {"{brokerURL: '" + sharedBroker()->otherHostURL() + "', acceptUnrecognizedCertificates: true}", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    ManagerScope scope(c.config, kDefinition, "tls" + std::to_string(n++));
    scope.manager->start();
    if (c.connects) {
      EXPECT_TRUE(scope.online()) << c.config;
      continue;
    }
    ASSERT_TRUE(scope.logged(TRW_LOG_ERROR, ", will never try to re-connect")) << c.config << joined(scope.all());
    const Texts errors = scope.at(TRW_LOG_ERROR);
    EXPECT_NE(errors[0].find("\": SSL "), std::string::npos) << errors[0];
    EXPECT_TRUE(scope.manager->isStopped());
    EXPECT_EQ(countContaining(scope.at(TRW_LOG_WARN), "re-connect indefinitely"), 0u) << joined(scope.all());
    EXPECT_EQ(scope.status(), "STARTING");
  }
}

// A TCP peer on 127.0.0.1 that closes every connection it accepts at
// once: each connect attempt fails the same way.
class ClosingPeer {
 public:
  ClosingPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int accepted = accept(fd_, nullptr, nullptr);
        if (accepted < 0) return;
        close(accepted);
        ++accepts;
      }
    });
  }
  ~ClosingPeer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  unsigned short port = 0;
  std::atomic<int> accepts{0};

 private:
  int fd_;
  std::thread thread_;
};

// A broker that takes the TCP connection and never answers (a stopped
// process's port) is neither refused TLS nor a TCP time-out: the warning
// says the broker's answer never came and how long it was waited for (the
// client tries each protocol version in turn), and the manager goes on
// trying.
TEST(MQTTManagerConnection, ABrokerThatTakesTheConnectionAndNeverAnswersIsNamedAsSilent) {
  ForeignPeer silent(ForeignPeer::Kind::kSilent);
  const std::string port = std::to_string(silent.port());
  int n = 0;
  for (const std::string& url : {"tcp://127.0.0.1:" + port, "ssl://127.0.0.1:" + port}) {
    ManagerScope scope("{brokerURL: '" + url + "', acceptUnrecognizedCertificates: true}", kDefinition,
                       "silent" + std::to_string(n++));
    const auto began = std::chrono::steady_clock::now();
    scope.manager->start();
    const std::string expected = "Unable to connect to broker \"" + url +
                                 "\": the broker took the TCP connection but its answer never came (waited ";
    ASSERT_TRUE(scope.logged(TRW_LOG_WARN, expected)) << joined(scope.all());
    const auto waited = std::chrono::steady_clock::now() - began;
    Texts failures;
    for (const std::string& line : scope.at(TRW_LOG_WARN)) {
      if (line.find("Unable to connect") != std::string::npos) failures.push_back(line);
    }
    ASSERT_EQ(failures.size(), 1u) << joined(failures);
    // The time said is the time the client waited, to the second.
    std::smatch said;
    ASSERT_TRUE(std::regex_search(failures[0], said,
                                  std::regex(R"(\(waited (\d+) s\), will try to re-connect indefinitely$)")))
        << failures[0];
    EXPECT_GE(std::stoi(said[1]), MQTTManager::kConnectTimeoutSeconds) << failures[0];
    EXPECT_LE(std::stoi(said[1]), std::chrono::duration_cast<std::chrono::seconds>(waited).count() + 1) << failures[0];
    EXPECT_EQ(countContaining(scope.all(), "TCP connect timeout"), 0u) << joined(scope.all());
    EXPECT_TRUE(scope.at(TRW_LOG_ERROR).empty()) << joined(scope.all());
    EXPECT_FALSE(scope.manager->isStopped());
  }
  // A peer that takes no connection at all is not called silent.
  ClosingPeer closing;
  ManagerScope scope("{brokerURL: 'tcp://127.0.0.1:" + std::to_string(closing.port) + "'}", kDefinition, "closing");
  scope.manager->start();
  ASSERT_TRUE(scope.logged(TRW_LOG_WARN, ", will try to re-connect indefinitely"));
  EXPECT_EQ(countContaining(scope.all(), "its answer never came"), 0u) << joined(scope.all());
}

TEST(MQTTManagerConnection, EveryRetryOfOneOutageFailsSilentlyAfterTheFirstWarning) {
  ClosingPeer peer;
  ManagerScope scope("{brokerURL: 'tcp://127.0.0.1:" + std::to_string(peer.port) + "'}");
  scope.manager->start();
  ASSERT_TRUE(scope.logged(TRW_LOG_WARN, ", will try to re-connect indefinitely"));
  EXPECT_TRUE(eventually([&] { return scope.status() == "FAILED"; }));
  // The client library retries at least every 5 seconds.
  ASSERT_TRUE(eventually([&] { return peer.accepts >= 3; }));
  EXPECT_EQ(countContaining(scope.at(TRW_LOG_WARN), "will try to re-connect indefinitely"), 1u)
      << joined(scope.at(TRW_LOG_WARN));
  EXPECT_TRUE(scope.at(TRW_LOG_ERROR).empty()) << joined(scope.at(TRW_LOG_ERROR));
  EXPECT_FALSE(scope.manager->isStopped());
  scope.manager->shutdown();
  EXPECT_EQ(countContaining(scope.all(), "did not answer the disconnection"), 0u) << "no connection, no wait";
}

// A broker that does not answer a subscription holds up its channel's
// creation, and every creation after it: each waiter says so after every
// slice and goes on waiting until the answer comes.
TEST(MQTTManagerConnection, WaitsThatOutlastASliceAreLoggedAndGoOn) {
  MosquittoBroker broker;
  ManagerScope scope("{brokerURL: '" + broker.plainURL() + "'}");
  scope.manager->setWaitSlice(kShortSlice);
  scope.manager->start();
  ASSERT_TRUE(scope.online());
  broker.pause();
  std::thread first([&] { scope.host.announceChannel("mqtt:slow", false); });
  EXPECT_TRUE(scope.logged(TRW_LOG_DEBUG, "Subscribing to topic \"slow\""));
  std::thread second([&] { scope.host.announceChannel("mqtt:next", false); });
  EXPECT_TRUE(scope.logged(TRW_LOG_INFO, "Subscription to topic \"slow\" taking longer than expected"));
  EXPECT_TRUE(scope.logged(TRW_LOG_INFO, "Waiting for previous channel to be created"));
  EXPECT_EQ(countContaining(scope.at(TRW_LOG_DEBUG), "Subscribing to topic \"next\""), 0u) << "one at a time";
  broker.resume();
  first.join();
  second.join();
  EXPECT_NE(scope.transport("m-FromMQTT[slow]"), nullptr) << joined(scope.all());
  EXPECT_NE(scope.transport("m-FromMQTT[next]"), nullptr);
  EXPECT_TRUE(scope.at(TRW_LOG_ERROR).empty()) << joined(scope.at(TRW_LOG_ERROR));
}

TEST(MQTTManagerConnection, ShutdownInterruptsASubscriptionTheBrokerDoesNotAnswer) {
  MosquittoBroker broker;
  ManagerScope scope("{brokerURL: '" + broker.plainURL() + "'}");
  scope.manager->start();
  ASSERT_TRUE(scope.online());
  broker.pause();
  std::thread creator([&] { scope.host.announceChannel("mqtt:slow", false); });
  ASSERT_TRUE(scope.logged(TRW_LOG_DEBUG, "Subscribing to topic \"slow\""));
  // The broker does not answer the subscription.
  scope.manager->shutdown();
  creator.join();
  broker.resume();
  EXPECT_EQ(countContaining(scope.log.all(), "Subscription interrupted"), 1u) << joined(scope.log.all());
  const Texts calls = scope.host.calls();
  EXPECT_EQ(countContaining(calls, "destroyChain m-FromMQTT[slow]"), 1u) << "the failed chain is not left behind";
  EXPECT_EQ(scope.transport("m-FromMQTT[slow]"), nullptr);
}

// Holds the client library's thread that runs a send's callback inside the
// status update counting the send (announced after the status store's
// locks are let go), so that the library does nothing else on that thread
// until release.
class HeldSendCount {
 public:
  HeldSendCount() {
    // Under the lock: an announcement made meanwhile waits for next_.
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    open_ = false;
    next_ = UserStatusHandler::setAnnouncer(&announce);
  }
  ~HeldSendCount() {
    release();
    std::lock_guard<std::mutex> lock(mutex_);
    UserStatusHandler::setAnnouncer(next_);
  }
  bool waitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [] { return held_; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  using UserStatusHandler = com::veloq::zavuvivivu::UserStatusHandler;

  static void announce(const com::veloq::zavuvivivu::UserStatusChange& change) {
    UserStatusHandler::Announcer next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (change.name.find(".messagesTowardsTransport") != std::string::npos) {
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [] { return open_; });
      }
      next = next_;
    }
    next(change);
  }

  // The announcer is a plain function: what it needs is the class's.
  static inline std::mutex mutex_;
  static inline std::condition_variable changed_;
  static inline bool held_ = false;
  static inline bool open_ = false;
  static inline UserStatusHandler::Announcer next_ = nullptr;
};

// The WARN that says shutdown gave up the disconnection's wait; the count
// of dropped sends it gives, or -1 when there is none or more than one.
int droppedSaid(ManagerScope& scope, const std::string& endedBy) {
  const Texts lines = scope.at(TRW_LOG_WARN);
  if (countContaining(lines, "did not answer the disconnection") != 1) return -1;
  std::smatch said;
  for (const std::string& line : lines) {
    if (std::regex_search(line, said, std::regex(R"(within \d+ ms \((.*)\): .* and the (\d+) messages not sent)"))) {
      return said[1] == endedBy ? std::stoi(said[2]) : -1;
    }
  }
  return -1;
}

// A client library that never confirms the disconnection: shutdown gives
// up after a slice, says so at WARN, and goes on.
TEST(MQTTManagerConnection, ShutdownGivesUpAnUnconfirmedDisconnectionAfterASlice) {
  MosquittoBroker broker;
  ManagerScope scope("{brokerURL: '" + broker.plainURL() + "'}");
  scope.manager->setWaitSlice(kShortSlice);
  scope.manager->start();
  ASSERT_TRUE(scope.online());
  MQTTTransport* to = scope.produce("mqtt:held");
  ASSERT_NE(to, nullptr);
  HeldSendCount held;
  sendBuffers(to, {"counted later"});
  ASSERT_TRUE(held.waitUntilHeld());
  // The library's thread is released once shutdown has given up, before
  // shutdown destroys the client, which waits for that thread.
  std::thread releaser([&] {
    eventually([&] { return countContaining(scope.at(TRW_LOG_WARN), "did not answer the disconnection") > 0; });
    held.release();
  });
  scope.manager->shutdown();
  releaser.join();
  // The held send was written: nothing is dropped.
  EXPECT_EQ(droppedSaid(scope, "the longest wait for it"), 0) << joined(scope.all());
  EXPECT_FALSE(scope.manager->isConnected());
}

// A broker stalled (SIGSTOP) under sends that fill the connection: the
// client holds what it could not write, shutdown's wait ends at its slice
// and says how many sends it drops. Such a drop was said at DEBUG only,
// without a count, when the slice and not the stop ended the wait.
TEST(MQTTManagerConnection, AShutdownBesideAStalledBrokerCountsTheSendsItDrops) {
  constexpr int kSends = 200;
  MosquittoBroker broker;
  ManagerScope scope("{brokerURL: '" + broker.plainURL() + "'}");
  scope.manager->setWaitSlice(std::chrono::milliseconds(200));
  scope.manager->start();
  ASSERT_TRUE(scope.online());
  MQTTTransport* to = scope.produce("mqtt:stalled");
  ASSERT_NE(to, nullptr);
  broker.pause();
  // 12.8 MB: more than loopback's socket buffers take.
  sendBuffers(to, Texts(kSends, std::string(64 * 1024, 'x')));
  int32_t outstanding = -1;
  auto changed = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] {
    const int32_t now = scope.manager->getOutstandingSends();
    if (now != outstanding) {
      outstanding = now;
      changed = std::chrono::steady_clock::now();
    }
    return outstanding > 0 && std::chrono::steady_clock::now() - changed > std::chrono::milliseconds(500);
  })) << outstanding;
  scope.manager->shutdown();
  broker.resume();
  const int dropped = droppedSaid(scope, "the longest wait for it");
  EXPECT_GT(dropped, 0) << joined(scope.all());
  EXPECT_LE(dropped, kSends) << joined(scope.all());
}

// ---- Channels and routing ----

class MQTTManagerRoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scope.manager->start();
    ASSERT_TRUE(scope.online());
  }
  ManagerScope scope{plain()};
  MosquittoBroker& broker = *sharedBroker();
};

TEST_F(MQTTManagerRoutingTest, ChannelsBecomeOneChainPerDirection) {
  MQTTTransport* from = scope.consume("mqtt:a/b");
  MQTTTransport* to = scope.produce("mqtt:a/b");
  ASSERT_NE(from, nullptr) << joined(scope.host.calls());
  ASSERT_NE(to, nullptr);
  EXPECT_TRUE(from->isSubscribedOnStart());
  EXPECT_EQ(from->getDirection(), TOWARDS_HOST);
  EXPECT_EQ(to->getDirection(), TOWARDS_TRANSPORT);
  const Texts calls = scope.host.calls();
  EXPECT_EQ(countContaining(calls, "createChain m-FromMQTT[a/b] manager=m channel=mqtt:a/b subscribe=[] "), 1u)
      << joined(calls);
  EXPECT_EQ(countContaining(calls, "createChain m-ToMQTT[a/b] manager=m channel=mqtt:a/b subscribe=[mqtt:a/b] "), 1u)
      << joined(calls);
  // A repeated notice makes nothing.
  scope.host.announceChannel("mqtt:a/b", false);
  EXPECT_EQ(countContaining(scope.at(TRW_LOG_DEBUG), "MQTT onchannel already created mqtt:a/b"), 1u);
  EXPECT_EQ(countContaining(scope.host.calls(), "createChain"), 2u);

  broker.publish("a/b", "one");
  ASSERT_TRUE(scope.received.waitFor(1));
  EXPECT_EQ(scope.received.entries()[0], "m-FromMQTT[a/b] one@a/b");

  // Destroying the sending direction leaves the receiving one.
  scope.destroyChannel("mqtt:a/b", true);
  EXPECT_EQ(countContaining(scope.host.calls(), "destroyChain m-ToMQTT[a/b]"), 1u);
  broker.publish("a/b", "two");
  ASSERT_TRUE(scope.received.waitFor(2));
  // Destroying the receiving one unsubscribes the topic.
  scope.destroyChannel("mqtt:a/b", false);
  EXPECT_TRUE(scope.logged(TRW_LOG_INFO, "Unsubscribe succeeded"));
  broker.publish("a/b", "three");
  broker.publish("a/c", "marker");
  scope.consume("mqtt:a/c");
  ASSERT_TRUE(eventually([&] {
    broker.publish("a/c", "marker");
    return scope.received.entries().size() >= 3;
  }));
  EXPECT_EQ(countContaining(scope.received.entries(), "three"), 0u);
}

TEST_F(MQTTManagerRoutingTest, AMessageReachesTheExactTopicThenTheFiltersInTextOrder) {
  scope.consume("mqtt:a/+");
  scope.consume("mqtt:#");
  scope.consume("mqtt:a/b");
  broker.publish("a/b", "m1");
  ASSERT_TRUE(scope.received.waitFor(3));
  EXPECT_EQ(scope.received.entries(), (Texts{"m-FromMQTT[a/b] m1@a/b", "m-FromMQTT[#] m1@a/b", "m-FromMQTT[a/+] m1@a/b"}));
  EXPECT_TRUE(eventually([&] { return scope.environment.statuses()["user-m.messagesTowardsHost"] == "3"; }));
  broker.publish("a/b/c", "m2");
  ASSERT_TRUE(scope.received.waitFor(4));
  EXPECT_EQ(scope.received.entries()[3], "m-FromMQTT[#] m2@a/b/c");
}

TEST_F(MQTTManagerRoutingTest, MessagesThatArriveWhileTheHostIsBusyReachItAsOneBatchInOrder) {
  scope.consume("mqtt:burst");
  scope.consume("mqtt:other");
  scope.received.hold();
  broker.publish("burst", "b0");
  ASSERT_TRUE(scope.received.waitUntilHeld());
  // The client library's thread goes on taking messages while the host
  // still works on the first one.
  const Texts later{"b1", "b2", "b3", "b4"};
  for (const std::string& payload : later) broker.publish("burst", payload);
  broker.publish("other", "o1");
  const bool queued =
      eventually([&] { return scope.environment.statuses()["user-m.messagesTowardsHost"] == "6"; });
  scope.received.release();
  ASSERT_TRUE(queued) << "the host's first batch held the client library's thread";
  ASSERT_TRUE(scope.received.waitFor(6));
  EXPECT_EQ(scope.received.entries(),
            (Texts{"m-FromMQTT[burst] b0@burst", "m-FromMQTT[burst] b1@burst", "m-FromMQTT[burst] b2@burst",
                   "m-FromMQTT[burst] b3@burst", "m-FromMQTT[burst] b4@burst", "m-FromMQTT[other] o1@other"}));
  EXPECT_EQ(scope.received.batchSizes(), (std::vector<size_t>{1, 4, 1}));
}

TEST_F(MQTTManagerRoutingTest, TheClientLibrarysThreadsNeverWaitForABusyHost) {
  MosquittoBroker::Subscriber replies(broker, "replies");
  scope.consume("mqtt:burst");
  MQTTTransport* to = scope.produce("mqtt:replies");
  ASSERT_NE(to, nullptr);
  scope.received.hold();
  broker.publish("burst", "first");
  ASSERT_TRUE(scope.received.waitUntilHeld());
  // Twice the largest batch arrives while the host still holds the first
  // message: all of it is taken from the broker and queued.
  const size_t burst = 2 * MQTTManager::kMaxBatchTowardsHost;
  Texts payloads;
  for (size_t i = 0; i < burst; ++i) payloads.push_back("b" + std::to_string(i));
  broker.publishLines("burst", payloads);
  const std::string all = std::to_string(burst + 1);
  const bool routed = eventually([&] { return scope.environment.statuses()["user-m.messagesTowardsHost"] == all; });
  const std::string routedCount = scope.environment.statuses()["user-m.messagesTowardsHost"];
  // A publication completes meanwhile: a host that waits for the library's
  // threads (a relay's sender at its window) finds them free.
  sendBuffers(to, {"reply"});
  const bool replied = replies.waitFor(1, 30000) &&
                       eventually([&] { return scope.environment.statuses()["user-m.messagesTowardsTransport"] == "1"; });
  scope.received.release();
  ASSERT_TRUE(routed) << routedCount << " of " << all << " routed";
  ASSERT_TRUE(replied);
  ASSERT_TRUE(scope.received.waitFor(burst + 1));
  const Texts entries = scope.received.entries();
  ASSERT_EQ(entries.size(), burst + 1);
  EXPECT_EQ(entries[0], "m-FromMQTT[burst] first@burst");
  for (size_t i = 0; i < burst; ++i) {
    ASSERT_EQ(entries[i + 1], "m-FromMQTT[burst] " + payloads[i] + "@burst") << i;
  }
  EXPECT_EQ(scope.received.batchSizes(),
            (std::vector<size_t>{1, MQTTManager::kMaxBatchTowardsHost, MQTTManager::kMaxBatchTowardsHost}));
}

TEST_F(MQTTManagerRoutingTest, PastItsBoundTheQueueDropsWhatArrivesAndSaysHowMany) {
  scope.manager->setMaxHeldArrivalBytes(1);
  scope.consume("mqtt:full");
  // A shared subscription's messages come under a topic no transport has:
  // their line tells that the broker's earlier messages were routed.
  scope.consume("mqtt:$share/g/marker");
  scope.received.hold();
  broker.publish("full", "f0");
  ASSERT_TRUE(scope.received.waitUntilHeld());
  // f0 is the host's until it has taken it, and counts: f1 to f4 find the
  // queue and the host over the bound.
  broker.publishLines("full", {"f1", "f2", "f3", "f4"});
  broker.publish("marker", "m");
  const bool arrived = scope.logged(TRW_LOG_WARN, "The message marker can't be mapped to any transport");
  const std::string routed = scope.environment.statuses()["user-m.messagesTowardsHost"];
  scope.received.release();
  ASSERT_TRUE(arrived) << joined(scope.all());
  EXPECT_EQ(routed, "1");
  ASSERT_TRUE(scope.received.waitFor(1));
  ASSERT_TRUE(eventually([&] { return scope.manager->getBytesInHost() == 0; }));
  // The dropping has ended: once the delivery thread the host held is free,
  // it writes the count, with no message to prompt it.
  EXPECT_TRUE(scope.logged(TRW_LOG_WARN, "Dropped 4 messages from the broker while the host was behind"))
      << joined(scope.all());
  // Room again: what arrives now finds nothing waiting and nothing in the
  // host, and is queued.
  broker.publish("full", "f5");
  ASSERT_TRUE(scope.received.waitFor(2));
  EXPECT_EQ(countContaining(scope.at(TRW_LOG_WARN),
                            "The host has fallen 1 bytes of messages behind the broker: messages that arrive are "
                            "dropped until it catches up"),
            1u)
      << joined(scope.all());
  EXPECT_EQ(scope.received.entries(), (Texts{"m-FromMQTT[full] f0@full", "m-FromMQTT[full] f5@full"}));
}

// A host that has not processed the events of a batch yet: each batch's
// notice waits until the test takes them.
class TakingHost final : public com::tarnwell::connectivity10_11_1::HostTakenNotices {
 public:
  TakingHost() { registerNotices(this); }
  ~TakingHost() {
    registerNotices(nullptr);
    takeAll();
  }
  void begin(trw_taken_notice_t notice, void* context) override {
    std::lock_guard<std::mutex> lock(mutex);
    pending.emplace_back(notice, context);
  }
  void end() override {}
  void takeAll() {
    std::vector<std::pair<trw_taken_notice_t, void*>> taken;
    {
      std::lock_guard<std::mutex> lock(mutex);
      taken.swap(pending);
    }
    for (auto& [notice, context] : taken) notice(context);
  }

 private:
  std::mutex mutex;
  std::vector<std::pair<trw_taken_notice_t, void*>> pending;
};

// Messages handed to the host count against the bound until the host has
// taken their events: with the bound at what five of them count, what
// arrives before the host takes them is dropped, and once it has taken
// them there is room again.
TEST_F(MQTTManagerRoutingTest, MessagesTheHostHasNotTakenCountAgainstTheBound) {
  TakingHost host;
  scope.consume("mqtt:kept");
  // Its messages come under a topic no transport has: their line tells
  // that the broker's earlier messages were routed.
  scope.consume("mqtt:$share/g/marker");
  const size_t each = ArrivalQueue::recordBytes(4, 2) + MQTTManager::kHostMessageBytes;
  scope.manager->setMaxHeldArrivalBytes(5 * each);
  broker.publishLines("kept", {"k0", "k1", "k2", "k3", "k4"});
  ASSERT_TRUE(scope.received.waitFor(5));
  EXPECT_EQ(scope.manager->getBytesInHost(), 5 * each);
  EXPECT_EQ(scope.manager->getHeldArrivalBytes(), 0u);
  broker.publishLines("kept", {"d0", "d1", "d2"});
  broker.publish("marker", "m");
  ASSERT_TRUE(scope.logged(TRW_LOG_WARN, "The message marker can't be mapped to any transport"))
      << joined(scope.all());
  EXPECT_TRUE(scope.logged(TRW_LOG_WARN, "The host has fallen")) << joined(scope.all());
  // The dropping has ended: the count is written while the host is still
  // behind, with no message to prompt it.
  EXPECT_TRUE(scope.logged(TRW_LOG_WARN, "Dropped 3 messages from the broker while the host was behind"))
      << joined(scope.all());
  host.takeAll();
  EXPECT_EQ(scope.manager->getBytesInHost(), 0u);
  broker.publish("kept", "k5");
  ASSERT_TRUE(scope.received.waitFor(6));
  EXPECT_EQ(scope.received.entries(),
            (Texts{"m-FromMQTT[kept] k0@kept", "m-FromMQTT[kept] k1@kept", "m-FromMQTT[kept] k2@kept",
                   "m-FromMQTT[kept] k3@kept", "m-FromMQTT[kept] k4@kept", "m-FromMQTT[kept] k5@kept"}));
  host.takeAll();
}

// The bytes the allocator has handed out and not had back, and the pages
// the queues map for their blocks.
size_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const size_t allocated = __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 figures = mallinfo2();
  const size_t allocated = figures.uordblks + figures.hblkhd;
#endif
  return allocated + ArrivalQueue::mappedBytes();
}

// Many small messages wait while the host is held: what the queue's bound
// counts for them is what the allocator gave for them, and a second backlog
// that drains leaves the process no larger than the first did. Answers what
// went wrong, "" when nothing did.
std::string measureWaitingMessages() {
  if (Platform::allocator_used() != VQ_ALLOCATOR_PLATFORM) return "the allocator is not the system's\n";
  constexpr size_t kMessages = 50000;
  // Room for the newest block's unused end, the spare and what the client
  // library and the stand-in host allocate meanwhile.
  constexpr size_t kSlack = 4 * ArrivalQueue::kBlockBytes;
  std::string failures;
  auto check = [&](bool holds, const std::string& what) {
    if (!holds) failures += what + "\n";
    return holds;
  };
  // A broker of its own that keeps no line for each message it passes.
  MosquittoBroker broker(MosquittoBroker::kQuiet);
  ManagerScope scope("{brokerURL: '" + broker.plainURL() + "'}");
  scope.manager->start();
  if (!check(scope.online(), "not connected")) return failures;
  // The stand-in host records every status change, one for each message
  // routed: not what the manager holds.
  using com::veloq::zavuvivivu::UserStatusChange;
  using com::veloq::zavuvivivu::UserStatusHandler;
  struct Unrecorded {
    UserStatusHandler::Announcer previous = UserStatusHandler::setAnnouncer(+[](const UserStatusChange&) {});
    ~Unrecorded() { UserStatusHandler::setAnnouncer(previous); }
  } unrecorded;
  scope.consume("mqtt:small");
  scope.received.countOnly();
  Texts payloads;
  for (size_t i = 0; i < kMessages; ++i) {
    const std::string number = std::to_string(i);
    payloads.push_back("p" + std::string(9 - number.size(), '0') + number);
  }
  size_t afterFirst = 0;
  for (int episode = 1; episode <= 2; ++episode) {
    const std::string in = "episode " + std::to_string(episode) + ": ";
    const size_t before = scope.received.count();
    scope.received.hold();
    broker.publish("small", "first");
    if (!check(scope.received.waitUntilHeld(), in + "the host was not held")) return failures;
    const size_t base = allocatedBytes();
    broker.publishLines("small", payloads);
    const std::string all = std::to_string(before + kMessages + 1);
    const bool routed = eventually([&] { return scope.environment.statuses()["user-m.messagesTowardsHost"] == all; });
    const size_t grown = allocatedBytes() - base;
    const size_t counted = scope.manager->getHeldArrivalBytes();
    scope.received.release();
    if (!check(routed, in + "not every message was routed")) return failures;
    const std::string figures = " (counted " + std::to_string(counted) + ", grown " + std::to_string(grown) + ")";
    check(counted >= kMessages * ArrivalQueue::recordBytes(5, 10), in + "counted less than the records" + figures);
    check(grown <= counted + kSlack, in + "the allocator gave more than was counted" + figures);
    check(grown + kSlack >= counted, in + "counted more than the allocator gave" + figures);
    if (!check(scope.received.waitFor(before + kMessages + 1), in + "not every message reached the host") ||
        !check(eventually([&] { return scope.manager->getHeldArrivalBytes() == 0; }), in + "the queue kept bytes")) {
      return failures;
    }
    if (episode == 1) {
      afterFirst = allocatedBytes();
      continue;
    }
    // The messages made for the host go back to the data pools, which may
    // keep a batch's worth of their blocks; nothing grows with the backlog.
    const size_t kept = MQTTManager::kMaxBatchTowardsHost * 2048;
    check(eventually([&] { return allocatedBytes() <= afterFirst + kept; }, std::chrono::seconds(5)),
          in + "drained, in use " + std::to_string(allocatedBytes()) + " after the first drained at " +
              std::to_string(afterFirst));
  }
  return failures;
}

[[noreturn]] void runMeasured() {
  const std::string failures = measureWaitingMessages();
  std::fprintf(stderr, "%s", failures.c_str());
  std::_Exit(failures.empty() ? 0 : 1);
}

// The figures read are the system allocator's own, so the measuring runs in
// a fresh process that allocates from it alone (the threadsafe death-test
// style runs the program again).
TEST(MQTTManagerMemoryTest, WaitingMessagesCostTheAllocatorWhatTheBoundCounts) {
  const char* chosen = std::getenv("VQ_ALLOCATOR");
  const std::string previous = chosen != nullptr ? chosen : "";
  setenv("VQ_ALLOCATOR", "platform", 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runMeasured(), testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("Sanitizer")));
  if (chosen != nullptr) {
    setenv("VQ_ALLOCATOR", previous.c_str(), 1);
  } else {
    unsetenv("VQ_ALLOCATOR");
  }
}

TEST_F(MQTTManagerRoutingTest, TopicsWithALeadingSlashAreRoutedAsTheyAreSubscribed) {
  scope.consume("mqtt:/lead");
  scope.consume("mqtt:/+");
  broker.publish("/lead", "slash");
  ASSERT_TRUE(scope.received.waitFor(2));
  EXPECT_EQ(scope.received.entries(), (Texts{"m-FromMQTT[/lead] slash@/lead", "m-FromMQTT[/+] slash@/lead"}));
}

TEST_F(MQTTManagerRoutingTest, AMessageNoTransportTakesIsWarnedOfAndDropped) {
  // The broker delivers a shared subscription's messages under their own
  // topic, which no transport is registered for.
  scope.consume("mqtt:$share/g/s/t");
  broker.publish("s/t", "lost");
  ASSERT_TRUE(scope.logged(TRW_LOG_WARN, "The message s/t can't be mapped to any transport"))
      << joined(scope.all());
  EXPECT_TRUE(scope.received.entries().empty());
  EXPECT_EQ(scope.environment.statuses()["user-m.messagesTowardsHost"], "0");
}

// ---- Publishing ----

TEST_F(MQTTManagerRoutingTest, BuffersArePublishedAndOtherPayloadsRefused) {
  MosquittoBroker::Subscriber subscriber(broker, "out");
  MQTTTransport* to = scope.produce("mqtt:out");
  ASSERT_NE(to, nullptr);
  sendBuffers(to, {"first", "second"});
  std::vector<Message> refused;
  refused.emplace_back(data_t("abc"));
  refused.emplace_back(data_t(7));
  refused.emplace_back(data_t());
  to->sendBatchTowardsTransport(refused.data(), refused.data() + refused.size());
  ASSERT_TRUE(subscriber.waitFor(2, 30000));
  EXPECT_EQ(subscriber.messages(), (Texts{"out first", "out second"}));
  EXPECT_TRUE(
      eventually([&] { return scope.environment.statuses()["user-m.messagesTowardsTransport"] == "2"; }));
  const Texts warnings = scope.at(TRW_LOG_WARN);
  EXPECT_EQ(countContaining(warnings,
                            "Error while delivering message: Invalid payload type 'string', only buffer_t/byte[] "
                            "payloads are supported. Use the String codec to convert the string payload into a "
                            "binary payload.;"),
            1u)
      << joined(warnings);
  EXPECT_EQ(countContaining(warnings,
                            "Error while delivering message: Invalid payload type 'integer', only buffer_t/byte[] "
                            "payloads are supported;"),
            1u)
      << joined(warnings);
  EXPECT_EQ(warnings.size(), 2u) << "the empty payload is ignored silently";
}

TEST_F(MQTTManagerRoutingTest, TheThousandAndFirstOutstandingSendWaits) {
  MQTTTransport* to = scope.produce("mqtt:bulk");
  ASSERT_NE(to, nullptr);
  // The client library's sending thread held in the callback of a first
  // send completes no later one, so the count of outstanding sends only
  // grows; a paused broker would not do as much, as the kernel's socket
  // buffers take sends for as long as they have room.
  HeldSendCount held;
  sendBuffers(to, {"first"});
  ASSERT_TRUE(held.waitUntilHeld());
  std::atomic<bool> lastSent{false};
  std::thread sender([&] {
    while (scope.manager->getOutstandingSends() < MQTTManager::kMaxOutstandingSends) sendBuffers(to, {"p"});
    sendBuffers(to, {"p"});
    lastSent = true;
  });
  const bool blocked =
      scope.logged(TRW_LOG_DEBUG, "Number of outstanding sent messages has reached to maximum threshold, blocking");
  EXPECT_FALSE(lastSent);
  EXPECT_EQ(scope.manager->getOutstandingSends(), MQTTManager::kMaxOutstandingSends);
  held.release();
  sender.join();
  ASSERT_TRUE(blocked);
  EXPECT_TRUE(scope.logged(TRW_LOG_DEBUG, "Sending unblocked"));
  EXPECT_EQ(countContaining(scope.at(TRW_LOG_DEBUG), "maximum threshold, blocking"), 1u);
  EXPECT_EQ(countContaining(scope.at(TRW_LOG_DEBUG), "Sending unblocked"), 1u);
  EXPECT_TRUE(eventually([&] { return scope.manager->getOutstandingSends() == 0; }));
}

TEST(MQTTManagerPublishing, SendersWaitWhileASubscriptionIsUnanswered) {
  MosquittoBroker broker;
  broker.stop();
  ManagerScope scope("{brokerURL: '" + broker.plainURL() + "'}");
  scope.manager->setWaitSlice(kShortSlice);
  scope.manager->start();
  // Made while disconnected, the receiving transport subscribes once the
  // host is ready for it.
  scope.host.announceChannel("mqtt:late", false);
  MQTTTransport* from = scope.transport("m-FromMQTT[late]");
  MQTTTransport* to = scope.produce("mqtt:out");
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  EXPECT_FALSE(from->isSubscribedOnStart());
  broker.start();
  ASSERT_TRUE(scope.online());
  broker.pause();
  from->hostReady();
  EXPECT_EQ(scope.manager->getPendingSubscriptionCount(), 1u);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    sendBuffers(to, {"after the subscription"});
    sent = true;
  });
  EXPECT_TRUE(scope.logged(TRW_LOG_DEBUG, "Waiting for subscriptions"));
  EXPECT_TRUE(scope.logged(TRW_LOG_DEBUG, "Sender out timedout while waiting for MQTT send to finish"));
  EXPECT_FALSE(sent);
  broker.resume();
  sender.join();
  EXPECT_EQ(scope.manager->getPendingSubscriptionCount(), 0u);
  broker.publish("late", "arrives");
  ASSERT_TRUE(scope.received.waitFor(1));
}

TEST(MQTTManagerPublishing, ASenderWaitsForTheConnectionAndShutdownReleasesIt) {
  MosquittoBroker broker;
  ManagerScope scope("{brokerURL: '" + broker.plainURL() + "'}");
  scope.manager->setWaitSlice(kShortSlice);
  scope.manager->start();
  ASSERT_TRUE(scope.online());
  MQTTTransport* to = scope.produce("mqtt:later");
  broker.stop();
  ASSERT_TRUE(eventually([&] { return !scope.manager->isConnected(); }));
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    sendBuffers(to, {"waits"});
    returned = true;
  });
  EXPECT_TRUE(scope.logged(TRW_LOG_DEBUG, "Client is not connected to the broker, waiting before trying to send"));
  EXPECT_TRUE(scope.logged(TRW_LOG_DEBUG, "Reconnection/Resubscription wait timedout while sending: later"));
  EXPECT_FALSE(returned);
  // Back: the same message goes out.
  broker.start();
  sender.join();
  EXPECT_TRUE(returned);

  // The first sender is gone: a line more is the second one's.
  const size_t waitedBefore = countContaining(scope.at(TRW_LOG_DEBUG), "Client is not connected to the broker");
  std::thread second([&] {
    broker.stop();
    EXPECT_TRUE(eventually([&] { return !scope.manager->isConnected(); }));
    sendBuffers(to, {"dropped"});
  });
  EXPECT_TRUE(eventually([&] {
    return countContaining(scope.at(TRW_LOG_DEBUG), "Client is not connected to the broker") > waitedBefore;
  }));
  scope.manager->shutdown();
  second.join();
  EXPECT_TRUE(scope.manager->isStopped());
}

// ---- The built library under the host's own wrapper ----

TEST(MQTTManagerLibrary, TheHostsChainManagerWrapperDrivesItToTheBroker) {
  PluginLogScope& log = processLog();
  log.clear();
  // The process's connectivity host, over an environment that keeps the
  // manager's status items.
  StandInEnvironment environment;
  struct Host {
    explicit Host(StandInEnvironment& environment) {
      map_t none;
      ConnectivityManager::create(&environment, none);
      ::ChannelLifecycleNotifier::init();
    }
    ~Host() {
      ::ChannelLifecycleNotifier::singleton->shutdown();
      ::ChannelLifecycleNotifier::singleton.reset();
      ConnectivityManager::release();
      ConnectivityManager::logger.reset();
    }
  } host(environment);
  auto manager = std::make_unique<ChainManagerC>(
      "lib", "brokerlink", "MQTTManager", VQ_PLUGIN_LIBRARY,
      data_t(yamlMap("{brokerURL: '" + sharedBroker()->plainURL() + "'}")), data_t(yamlMap(kDefinition)));
  ASSERT_NO_THROW(manager->start()) << joined(log.all());
  EXPECT_TRUE(eventually([&] { return environment.statuses()["user-lib.status"] == "ONLINE"; })) << joined(log.all());
  EXPECT_EQ(countContaining(log.at(TRW_LOG_INFO), "<connectivity.lib.brokerlink> Connected to broker"), 1u);
  manager->shutdown();
  EXPECT_EQ(countContaining(log.at(TRW_LOG_INFO), "Disconnected from broker"), 1u) << joined(log.all());
  manager.reset();
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt
