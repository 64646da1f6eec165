// The connectivity manager in a started engine, configured as a server's
// YAML configures it: static chains from "startChains" carrying ROZ events
// through a library codec to a transport that writes to a loopback socket
// and back, chain managers from "dynamicChainManagers" (the SDK's test
// library, built as a plug-in author builds one) making a chain per channel
// that ROZ sends to, shared plug-in settings from "globalConfig", the
// application's signal persisted across a restart, and the shutdown order
// as the plug-ins themselves record it. Each test runs a whole engine life
// in a child process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HostTestConfig.h"
#include "connectivity/Chain.h"
#include "connectivity/TransportC.h"
#include "connectivity/get.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "message/ConnectionCallbackInterface.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/Eventually.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/LoopbackSink.h"
#include "testsupport/ScratchDirectory.h"
#include "testsupport/TemporaryPersistence.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
using cx::hosttest::yamlMap;
using cx::hosttest::host;
using testsupport::eventually;
using testsupport::CPluginLibrary;
using testsupport::EngineLifecycle;
using testsupport::LoopbackSink;
using Lines = std::vector<std::string>;

std::string cLibrary() { return testsupport::pluginLibraryEntry(CPluginLibrary(VQ_TEST_PLUGIN_DIR).path); }

void inject(const std::string& text) {
  std::vector<std::string> warnings, errors;
  EngineLifecycle::engine().injectMonitor(text.c_str(), warnings, errors, nullptr);
  ASSERT_TRUE(errors.empty()) << errors.front();
}

// The C library's plug-in object of a chain's transport.
void* transportObject(const std::string& chainId) {
  return dynamic_cast<cx::TransportC&>(*host()->getChainById(chainId)->transport).pluginObject();
}

// Position of text in the record, npos when absent.
size_t at(const std::string& calls, const std::string& text) { return calls.find(text); }

// The engine's messaging callbacks, forwarded; the first disconnection of a
// chain's bridge keeps what the plug-ins had recorded by then, and its
// reason.
class DisconnectionWitness : public message::ConnectionCallbackInterface {
 public:
  DisconnectionWitness(message::ConnectionCallbackInterface& engine, const CPluginLibrary& library)
      : engine_(engine), library_(library) {}

  message::MessageReceiverInterface* senderConnected(IntrusivePtr<message::MessageSenderRemoteInterface> sender,
                                                     ConnectedState& state) override {
    return engine_.senderConnected(sender, state);
  }
  message::MessageSenderInterface* receiverConnected(IntrusivePtr<message::MessageReceiverRemoteInterface> receiver,
                                                     ConnectedState& state) override {
    return engine_.receiverConnected(receiver, state);
  }
  void senderDisconnected(IntrusivePtr<message::MessageSenderRemoteInterface> sender,
                          DisconnectedState& state) override {
    witness(state);
    engine_.senderDisconnected(sender, state);
  }
  void receiverDisconnected(IntrusivePtr<message::MessageReceiverRemoteInterface> receiver,
                            DisconnectedState& state) override {
    witness(state);
    engine_.receiverDisconnected(receiver, state);
  }
  message::MessageReceiverInterface* connectOutOfBandSender(
      IntrusivePtr<message::MessageSenderRemoteInterface> sender) override {
    return engine_.connectOutOfBandSender(sender);
  }
  void disconnectOutOfBandSender(IntrusivePtr<message::MessageSenderRemoteInterface> sender, bool clean) override {
    engine_.disconnectOutOfBandSender(sender, clean);
  }

  std::string callsBeforeFirst;
  std::string firstReason;

 private:
  void witness(const DisconnectedState& state) {
    std::lock_guard<std::mutex> held(mutex_);
    if (!firstReason.empty()) return;
    callsBeforeFirst = library_.calls();
    firstReason = state.reason;
  }

  message::ConnectionCallbackInterface& engine_;
  const CPluginLibrary& library_;
  std::mutex mutex_;
};

// A static chain "s": string events from ROZ's channel "out" through the
// library's pass-through codec to its loopback transport, whose messages
// towards the host enter channel "in"; and the library's chain manager.
std::string loopbackConfig(unsigned short port) {
  const std::string lib = cLibrary();
  return "chainLinkPlugins:\n"
         "  c1: {" + lib + ", class: PassThrough}\n"
         "  lb: {" + lib + ", class: Loopback}\n"
         "  owner: {" + lib + ", class: Managed}\n"
         "startChains:\n"
         "  s:\n"
         "    - veloq.eventString: {defaultChannel: in, subscribeChannels: [out]}\n"
         "    - c1\n"
         "    - lb: {port: " + std::to_string(port) + "}\n"
         "dynamicChainManagers:\n"
         "  om: {transport: owner}\n";
}

TEST(ConnectivityLifecycleTest, AStaticChainCarriesROZEventsToALoopbackSocketAndBackAndShutsDownInOrder) {
  VQ_ENGINE_LIFE({
    LoopbackSink sink(LoopbackSink::kStream);
    CPluginLibrary library(VQ_TEST_PLUGIN_DIR);
    library.clear();
    EngineLifecycle life;
    life.config().configuration = yamlMap(loopbackConfig(sink.port()));
    life.startConnected();
    if (::testing::Test::HasFatalFailure()) return;
    inject("event Tick { integer n; }\n"
           "monitor ConnectivityLifecycleM { action onload() { monitor.subscribe(\"in\");\n"
           "  on all Tick() as t { send Tick(t.n * 10) to \"out\"; }\n"
           "  send Tick(1) to \"out\"; } }");
    ASSERT_TRUE(sink.waitForLines(1));
    EXPECT_EQ(sink.lines(), Lines{"Tick(1)"});

    // Towards ROZ nothing passes before the application's signal.
    ASSERT_EQ(library.sendTowardsHost(transportObject("s"), "Tick(2)"), 0);
    EXPECT_EQ(host()->getChainById("s")->numQueuedWaitingForAppReady(), 1u);
    host()->applicationInitialized();
    ASSERT_TRUE(sink.waitForLines(2));
    ASSERT_EQ(library.sendTowardsHost(transportObject("s"), "Tick(3)"), 0);
    ASSERT_TRUE(sink.waitForLines(3));
    EXPECT_EQ(sink.lines(), (Lines{"Tick(1)", "Tick(20)", "Tick(30)"}));

    DisconnectionWitness witness(*life.environment().callbacks.load(), library);
    life.environment().callbacks = &witness;
    life.release();
    const std::string calls = library.calls();
    const size_t managerShutdown = at(calls, "manager-shutdown owner.om;");
    ASSERT_NE(managerShutdown, std::string::npos) << calls;
    EXPECT_EQ(witness.firstReason, "Zavuvivivu shutting down");
    for (const char* shutdown : {"shutdown lb.s;", "shutdown c1.s;"}) {
      EXPECT_NE(at(witness.callsBeforeFirst, shutdown), std::string::npos)
          << "every plug-in is shut down before the first disconnection: " << witness.callsBeforeFirst;
    }
    EXPECT_LT(at(calls, "manager-start owner.om;"), at(calls, "start lb.s;")) << calls;
    EXPECT_LT(at(calls, "hostReady lb.s;"), managerShutdown) << calls;
    for (const char* shutdown : {"shutdown lb.s;", "shutdown c1.s;"}) {
      EXPECT_LT(managerShutdown, at(calls, shutdown)) << calls;
      EXPECT_LT(at(calls, shutdown), at(calls, "destroy ")) << calls;
    }
    EXPECT_NE(at(calls, "manager-destroy owner.om;"), std::string::npos) << calls;
  });
}

// The C library's chain manager told a channel prefix: it listens for the
// channels ROZ sends to and makes a chain per channel through
// trw_create_chain, ending in a transport its library makes; it destroys
// them at its shutdown, before the host shuts down any other chain.
TEST(ConnectivityLifecycleTest, ACChainManagerMakesAChainPerChannelThroughTheChainCFunctions) {
  VQ_ENGINE_LIFE({
    CPluginLibrary library(VQ_TEST_PLUGIN_DIR);
    library.clear();
    EngineLifecycle life;
    const std::string lib = cLibrary();
    life.config().configuration = yamlMap("chainLinkPlugins:\n"
                                          "  c1: {" + lib + ", class: PassThrough}\n"
                                          "  owner: {" + lib + ", class: Managed}\n"
                                          "dynamicChains:\n"
                                          "  perChannel: [veloq.eventString, c1, owner]\n"
                                          "dynamicChainManagers:\n"
                                          "  om: {transport: owner, managerConfig: {channelPrefix: per.}}\n");
    life.startConnected();
    if (::testing::Test::HasFatalFailure()) return;
    inject("event Tick { integer n; }\n"
           "monitor ConnectivityLifecycleM { action onload() {\n"
           "  send Tick(1) to \"per.a\"; send Tick(2) to \"per.b\"; send Tick(3) to \"per.a\";\n"
           "  send Tick(4) to \"elsewhere\"; } }");
    ASSERT_TRUE(eventually([&] { return library.calls().find("start owner.per.b;") != std::string::npos; }))
        << library.calls();
    EXPECT_EQ(host()->getChainByChannel("per.a", false), host()->getChainById("per.a"));
    EXPECT_EQ(host()->getChainById("per.b")->codecs.size(), 3u) << "c1 between interstitials";
    EXPECT_EQ(host()->chainsById.size(), 2u) << "one chain per channel, none for another prefix";
    life.release();
    const std::string calls = library.calls();
    const size_t managerShutdown = at(calls, "manager-shutdown owner.om;");
    EXPECT_LT(managerShutdown, at(calls, "destroy owner.per.a;")) << calls;
    EXPECT_LT(managerShutdown, at(calls, "destroy owner.per.b;")) << calls;
    EXPECT_EQ(at(calls, "start owner.per.a;"), calls.rfind("start owner.per.a;")) << "one chain for per.a";
  });
}

// A chain that a manager makes and starts itself is handed to the
// application-initialisation thread, which gives it hostReady and lets it
// go: it waits in startedChains only until then, whether it was started
// before the application's signal or while that thread's passes run. Each
// gets hostReady exactly once and none is left waiting.
TEST(ConnectivityLifecycleTest, EveryChainAManagerStartsItselfGetsHostReadyOnce) {
  VQ_ENGINE_LIFE({
    CPluginLibrary library(VQ_TEST_PLUGIN_DIR);
    library.clear();
    EngineLifecycle life;
    const std::string lib = cLibrary();
    life.config().configuration = yamlMap("chainLinkPlugins:\n"
                                          "  owner: {" + lib + ", class: Managed}\n"
                                          "dynamicChains:\n"
                                          "  perChannel: [veloq.eventString, owner]\n"
                                          "dynamicChainManagers:\n"
                                          "  om: {transport: owner, managerConfig: {channelPrefix: per.}}\n");
    life.startConnected();
    if (::testing::Test::HasFatalFailure()) return;
    constexpr int kBefore = 10;
    constexpr int kChains = 50;
    auto recorded = [&](const std::string& call, int chain) {
      return library.calls().find(call + " owner.per." + std::to_string(chain) + ";") != std::string::npos;
    };
    inject("event Tick { integer n; }\n"
           "event Make { integer first; integer last; }\n"
           "monitor ConnectivityLifecycleM { action onload() { monitor.subscribe(\"make\");\n"
           "  on all Make() as m { integer i := m.first;\n"
           "    while i < m.last { send Tick(i) to \"per.\" + i.toString(); i := i + 1; } } } }");
    // The monitor listens once its onload has run on the main context.
    testsupport::runOn(*Context::getMainContext(), [](Context*) {});
    testsupport::waitUntilIdle(*Context::getMainContext());
    auto make = [](int first, int last) {
      const std::string event = "Make(" + std::to_string(first) + "," + std::to_string(last) + ")";
      EngineLifecycle::engine().sendEvent(message::ComponentIDTuple{11, 1}, event.c_str(), "make");
    };
    make(0, kBefore);
    ASSERT_TRUE(eventually([&] { return recorded("start", kBefore - 1); })) << library.calls();
    EXPECT_FALSE(recorded("hostReady", 0)) << "not before the application's signal";
    host()->applicationInitialized();
    // The rest are made and started while the thread hands out hostReady.
    make(kBefore, kChains);
    for (int i = 0; i < kChains; ++i) {
      ASSERT_TRUE(eventually([&] { return recorded("hostReady", i); })) << "chain " << i << "\n" << library.calls();
    }
    const std::string calls = library.calls();
    for (int i = 0; i < kChains; ++i) {
      const std::string ready = "hostReady owner.per." + std::to_string(i) + ";";
      EXPECT_EQ(calls.find(ready), calls.rfind(ready)) << "twice: " << ready;
    }
    {
      auto manager = host();
      com::veloq::AutoMutex held(&manager->mutex);
      EXPECT_EQ(manager->chainsById.size(), static_cast<size_t>(kChains));
      EXPECT_TRUE(manager->startedChains.empty()) << "a chain given hostReady no longer waits for it";
    }
    life.release();
  });
}

// The SDK's test library in the engine's host: its chain manager listens
// for channels under "chan." and makes a chain per channel ROZ sends to,
// through the field codec (upper case) to its transport, which writes
// channel ":" payload to a datagram socket.
TEST(ConnectivityLifecycleTest, AnSDKChainManagerMakesAChainPerChannelThatROZSendsTo) {
  VQ_ENGINE_LIFE({
    LoopbackSink sink(LoopbackSink::kDatagram);
    EngineLifecycle life;
    const std::string lib = testsupport::pluginLibraryEntry(VQ_SDK_TEST_PLUGINS);
    life.config().configuration = yamlMap(
        "chainLinkPlugins:\n"
        "  upper: {" + lib + ", class: UpperCaseCodec}\n"
        "  socket: {" + lib + ", class: ChannelManager}\n"
        "dynamicChains:\n"
        "  perChannel: [veloq.eventString, upper, {socket: {port: \"" + std::to_string(sink.port()) + "\"}}]\n"
        "dynamicChainManagers:\n"
        "  channels: {transport: socket, managerConfig: {channelPrefix: chan.}}\n");
    life.startConnected();
    if (::testing::Test::HasFatalFailure()) return;
    host()->applicationInitialized();
    inject("event Tick { string s; }\n"
           "monitor ConnectivityLifecycleM { action onload() {\n"
           "  send Tick(\"a\") to \"chan.a\"; send Tick(\"b\") to \"chan.b\"; send Tick(\"c\") to \"chan.a\";\n"
           "  send Tick(\"x\") to \"other\"; } }");
    ASSERT_TRUE(sink.waitForLines(3)) << sink.count();
    Lines lines = sink.lines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Lines{"chan.a:TICK(\"A\")", "chan.a:TICK(\"C\")", "chan.b:TICK(\"B\")"}));
    // Chain ids are the manager's name, "-", then the channel.
    for (const char* id : {"channels-chan.a", "channels-chan.b"}) {
      EXPECT_EQ(host()->getChainById(id)->id, id);
    }
    EXPECT_EQ(host()->getChainByChannel("chan.b", false), host()->getChainById("channels-chan.b"));
    life.release();
  });
}

// A plug-in's "globalConfig" gives each chain entry the settings it does
// not set itself; a shared part that is not a map is ignored.
TEST(ConnectivityLifecycleTest, SharedPluginSettingsFillWhatAChainEntryLeavesOut) {
  VQ_ENGINE_LIFE({
    LoopbackSink shared(LoopbackSink::kStream);
    LoopbackSink own(LoopbackSink::kStream);
    LoopbackSink ownBesideIgnored(LoopbackSink::kStream);
    EngineLifecycle life;
    const std::string lib = cLibrary();
    life.config().configuration = yamlMap(
        "chainLinkPlugins:\n"
        "  lb: {" + lib + ", class: Loopback, globalConfig: {port: " + std::to_string(shared.port()) + "}}\n"
        "  lb2: {" + lib + ", class: Loopback, globalConfig: notAMap}\n"
        "startChains:\n"
        "  fromShared: [{veloq.eventString: {subscribeChannels: [s1]}}, lb]\n"
        "  fromOwn: [{veloq.eventString: {subscribeChannels: [s2]}}, {lb: {port: " + std::to_string(own.port()) +
        "}}]\n"
        "  ignored: [{veloq.eventString: {subscribeChannels: [s3]}}, {lb2: {port: " + std::to_string(ownBesideIgnored.port()) +
        "}}]\n");
    life.startConnected();
    if (::testing::Test::HasFatalFailure()) return;
    inject("event Word { string s; }\n"
           "monitor ConnectivityLifecycleM { action onload() {\n"
           "  send Word(\"one\") to \"s1\"; send Word(\"two\") to \"s2\"; send Word(\"three\") to \"s3\"; } }");
    ASSERT_TRUE(shared.waitForLines(1));
    ASSERT_TRUE(own.waitForLines(1));
    ASSERT_TRUE(ownBesideIgnored.waitForLines(1));
    EXPECT_EQ(shared.lines(), Lines{"Word(\"one\")"});
    EXPECT_EQ(own.lines(), Lines{"Word(\"two\")"});
    EXPECT_EQ(ownBesideIgnored.lines(), Lines{"Word(\"three\")"});
    life.release();
  });
}

// The folder of the store that two engine lives share: made by the test's
// own process and named to its children through the environment (each
// child runs the test's body again up to its own part).
std::string sharedStoreFolder(std::optional<testsupport::ScratchDirectory>& made) {
  constexpr const char* kVariable = "VQ_TEST_CONNECTIVITY_STORE";
  if (const char* inherited = std::getenv(kVariable)) return inherited;
  made.emplace("vq-connectivity-restart");
  ::setenv(kVariable, made->path().c_str(), 1);
  return made->path();
}

// One engine life over the store in folder with a static chain of the
// library's echo transport; body runs once the engine has started and
// recovery has completed.
void persistentLife(const std::string& folder, const std::function<void(CPluginLibrary&)>& body) {
  testsupport::TemporaryPersistence store;
  CPluginLibrary library(VQ_TEST_PLUGIN_DIR);
  library.clear();
  EngineLifecycle life;
  life.config().persistenceConfig.enabled = true;
  life.config().persistenceConfig.storeLocation = folder;
  life.config().configuration = yamlMap("chainLinkPlugins:\n  t: {" + testsupport::pluginLibraryEntry(library.path) +
                                        ", class: Echo}\nstartChains:\n  s: [veloq.eventString, t]\n");
  life.startConnected();
  if (::testing::Test::HasFatalFailure()) return;
  EngineLifecycle::engine().finishConnectionRecovery();
  body(library);
  life.release();
}

TEST(ConnectivityLifecycleTest, ARestartedPersistentEngineGivesHostReadyWithoutTheApplicationsSignal) {
  std::optional<testsupport::ScratchDirectory> made;
  const std::string folder = sharedStoreFolder(made);
  VQ_ENGINE_LIFE(persistentLife(folder, [](CPluginLibrary& library) {
    EXPECT_EQ(library.calls().find("hostReady"), std::string::npos);
    host()->applicationInitialized();
    EXPECT_TRUE(eventually([&] { return library.calls().find("hostReady t.s;") != std::string::npos; }));
    EngineLifecycle::engine().forcePersist("test");
  }));
  VQ_ENGINE_LIFE(persistentLife(folder, [](CPluginLibrary& library) {
    EXPECT_TRUE(eventually([&] { return library.calls().find("hostReady t.s;") != std::string::npos; }))
        << library.calls();
    // The application's start-up code runs again and signals again: that is
    // this run's one call, and it gives no second hostReady.
    EXPECT_NO_THROW(host()->applicationInitialized());
    host()->waitIfInitializing();
    const std::string calls = library.calls();
    EXPECT_EQ(calls.find("hostReady t.s;"), calls.rfind("hostReady t.s;")) << calls;
    try {
      host()->applicationInitialized();
      ADD_FAILURE() << "a second signal in one run is accepted";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Connectivity: onApplicationInitialized called more than once");
    }
  }));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
