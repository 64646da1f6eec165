// The engine client layer against real servers on loopback ports: events to
// a sink's channel, engines that connect to the adapter's port as receivers
// of a channel or of the adapter's input, parallel sending connections,
// dropped events, the OV session's reconfiguration and the life cycle.
#include "vqiaf/vq_hlec.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sched.h>

#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VUDMessageConnectionCallback.h"
#include "VUDMessageReceiverConnection.h"
#include "VUDMessageSenderConfiguration.h"
#include "VUDMessageSenderConnection.h"
#include "VUDSenderRegistry.h"
#include "support/AdapterTestSupport.h"
#include "support/TestEngine.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/RefusingPort.h"
#include "transport/tests/support/FakeOVLibrary.h"
#include "vqengineclient/EngineClient.h"
#include "vqiaf/vq_EngineConnections.h"

namespace {

using com::veloq::zavuvivivu::testsupport::ChildProcess;
using com::veloq::zavuvivivu::testsupport::freePort;
using com::veloq::zavuvivivu::testsupport::RefusingPort;
using vqiaf_test::eventually;

using vqiaf_test::kTick;

// Each monitor a test starts must subscribe before events are sent to it.
class Engine : public vqiaf_test::TestEngine {
 public:
  using TestEngine::TestEngine;
  void listen(const std::string& tag, const std::string& channel) { EXPECT_TRUE(TestEngine::listen(tag, channel)); }
};

class HlecTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (initialised_) {
      vq_hlecStopSend(&hlec_);
      vq_hlecStopRecv(&hlec_);
      vq_hlecDisconnect(&hlec_);
      vq_hlecDestroy(&hlec_);
    }
  }
  void init() {
    vq_threadInit();  // as the adapter program does at start-up
    adapterPort_ = freePort();
    ASSERT_TRUE(vq_hlecInit(&hlec_, adapterPort_, "/some/dir/cfg.xml", nullptr, "A", mapper_.handle()));
    initialised_ = true;
  }
  // Configures sinks on the ports with the parallel connection limit, and
  // starts both directions.
  void start(const std::vector<unsigned short>& sinkPorts, uint32_t limit = 1, OVTransportProperties* ov = nullptr) {
    configure(sinkPorts, limit, ov);
    vq_hlecStartRecv(&hlec_);
    vq_hlecStartSend(&hlec_);
  }
  void configure(const std::vector<unsigned short>& sinkPorts, uint32_t limit = 1, OVTransportProperties* ov = nullptr,
                 const std::vector<unsigned short>& sourcePorts = {}) {
    for (unsigned short p : sinkPorts) sinks_.push_back(EngineSpec{const_cast<char*>("127.0.0.1"), p, 1, 0});
    for (unsigned short p : sourcePorts) {
      sources_.push_back(ReceiveEngineSpec{const_cast<char*>("127.0.0.1"), p, 0, 0, sourceChannels_});
    }
    props_ = VeloqTransportProperties{sinks_.data(), static_cast<int32_t>(sinks_.size()), sources_.data(),
                                      static_cast<int32_t>(sources_.size()), limit, 1};
    ASSERT_TRUE(vq_hlecConfigure(&hlec_, &props_, ov, mapper_.handle(), 8, 8));
    ASSERT_TRUE(vq_hlecConnect(&hlec_));
  }
  std::string processName() const { return "A (vud -p " + std::to_string(adapterPort_) + " cfg.xml)"; }

  vqiaf_test::CapturedLog log_;
  HighLevelEngineClient hlec_{};
  vqiaf_test::RecordingMapper mapper_;
  bool initialised_ = false;
  int adapterPort_ = 0;
  std::vector<EngineSpec> sinks_;
  std::vector<ReceiveEngineSpec> sources_;
  char* sourceChannels_[2] = {const_cast<char*>("c"), nullptr};
  VeloqTransportProperties props_{};
};

TEST_F(HlecTest, RightAfterInitBothDirectionsAreStopped) {
  init();
  char* status = nullptr;
  vq_hlecGetStatus(&hlec_, &status);
  EXPECT_STREQ(status, "Receive stopped, Sending stopped");
  EXPECT_STREQ(vq_hlecError(&hlec_), "Success");
  EXPECT_EQ(vq_hlecGetVUDPort(&hlec_), adapterPort_);
  EXPECT_EQ(vq_getHlec(), &hlec_);
  EXPECT_NE(hlec_.physicalId, 0u);
}

TEST_F(HlecTest, AnEventOnAChannelReachesAMonitorOfTheSinkWhichListsTheAdapter) {
  Engine sink;
  ASSERT_TRUE(sink.running());
  init();
  sink.listen("c", "c");
  start({sink.port()});
  char* status = nullptr;
  vq_hlecGetStatus(&hlec_, &status);
  EXPECT_STREQ(status, "Receive started, Sending started");
  vq_hlecSendEvent(&hlec_, "Tick(\"A\",11)", "c");
  EXPECT_TRUE(sink.waitFor("c got Tick(\"A\",11)"));
  EXPECT_TRUE(sink.has(processName())) << processName();
  EXPECT_TRUE(log_.has("VUD connected to receiver "));
}

TEST_F(HlecTest, EnginesConnectedAsReceiversGetTheirChannelOrTheAdaptersInput) {
  Engine onC;
  Engine onInput;
  ASSERT_TRUE(onC.running() && onInput.running());
  init();
  start({});
  onC.listen("B", "c");
  onInput.listen("I", "com.veloq.input");
  const char* c[] = {"c", nullptr};
  const char* input[] = {"com.veloq.input", nullptr};
  ASSERT_TRUE(onC.client()->attachAsEventConsumerTo("127.0.0.1", adapterPort_, c, false,
                                                    com::veloq::engine::EngineManagement::CONNECT_LEGACY));
  ASSERT_TRUE(onInput.client()->attachAsEventConsumerTo("127.0.0.1", adapterPort_, input, false,
                                                        com::veloq::engine::EngineManagement::CONNECT_LEGACY));
  ASSERT_TRUE(eventually([] {
    VUDConnectionStatus status{};
    VQ_IMSC_GetStatus(&status);
    return status.numSenders == 2;
  }));
  ASSERT_TRUE(eventually([] {
    VUDSenderRegistry& r = VUDSenderRegistry::instance();
    VUDSenderRegistry::Reading reading(r);
    return r.channelToSenderMap.count("c") == 1 && r.channelToSenderMap.count("com.veloq.input") == 1;
  }));
  vq_hlecSendEvent(&hlec_, "Tick(\"C\",1)", "c");
  VQ_Event_Stubs* in = VQ_CreateEvent("Tick(\"I\",2)", "anything");
  VQ_Event_Stubs* batch[] = {in, nullptr};
  vq_messaging_sendEvents(batch);
  VQ_DeleteEvent(in);
  // Each connection delivers in order: a wrongly routed event would have
  // come before the one that each waits for last.
  vq_hlecSendEvent(&hlec_, "Tick(\"C\",3)", "c");
  EXPECT_TRUE(onC.waitFor("B got Tick(\"C\",3)"));
  EXPECT_TRUE(onInput.waitFor("I got Tick(\"I\",2)"));
  EXPECT_TRUE(onC.has("B got Tick(\"C\",1)"));
  EXPECT_FALSE(onC.has("B got Tick(\"I\""));
  EXPECT_TRUE(log_.has("Receiver zavuvivivu (on port " + std::to_string(onC.port()) + ") connected from ")) << log_.text();
  EXPECT_FALSE(onInput.has("I got Tick(\"C\""));
  // The input batch also reached the mapper, with a timestamp set.
  EXPECT_EQ(mapper_.texts(), (std::vector<std::string>{"Tick(\"I\",2)"}));
  EXPECT_EQ(mapper_.stampSets(), 1);
}

TEST_F(HlecTest, FourSendingThreadsOverThreeConnectionsWarnOnce) {
  Engine sink;
  ASSERT_TRUE(sink.running());
  init();
  sink.listen("p", "c");
  start({sink.port()}, 3);
  EXPECT_TRUE(log_.has("VUD will make a maximum of 3 connections to each <sink>"));
  EXPECT_EQ(log_.count("VUD connecting to receiver on 127.0.0.1:" + std::to_string(sink.port())), 1);
  for (int i = 0; i < 4; ++i) {
    std::thread([this, i] { vq_hlecSendEvent(&hlec_, ("Tick(\"T\"," + std::to_string(i) + ")").c_str(), "c"); })
        .join();
  }
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(sink.waitFor("p got Tick(\"T\"," + std::to_string(i) + ")"));
  EXPECT_EQ(log_.count("More threads are sending events than the VUD's limit on parallel connections. The VUD will use "
                       "one connection for multiple threads.  Adjust parallelConnectionLimit if more parallelism is "
                       "needed"),
            1);
  // The second and third threads connected their own connections.
  EXPECT_EQ(log_.count("VUD connecting to receiver on 127.0.0.1:" + std::to_string(sink.port())), 3);
  VUDConnectionStatus status{};
  VQ_IMSC_GetStatus(&status);
  EXPECT_EQ(status.numSenders, 1u);  // one sink, whatever its connections
  EXPECT_EQ(status.eventsSent, 4u);
}

TEST_F(HlecTest, EventsForADownEngineAreDroppedWithOneWarningPerDisconnection) {
  RefusingPort down;
  const unsigned short port = down.port();
  init();
  start({port});
  const std::string warning = "Dropping events for engine 127.0.0.1:" + std::to_string(port) + " while not connected";
  for (int i = 0; i < 3; ++i) vq_hlecSendEvent(&hlec_, "Tick(\"D\",1)", "c");
  EXPECT_EQ(log_.count(warning), 1);
  down.release();
  Engine sink(port);
  ASSERT_TRUE(sink.running());
  sink.listen("d", "c");
  ASSERT_TRUE(VQ_IMSC_Reconnect());
  vq_hlecSendEvent(&hlec_, "Tick(\"D\",2)", "c");
  EXPECT_TRUE(sink.waitFor("d got Tick(\"D\",2)")) << log_.text();
  sink.stop();
  auto* sinkConfig = dynamic_cast<VUDMessageSenderConfiguration*>(VUDSenderRegistry::instance().senders().at(0).get());
  auto* connection = dynamic_cast<VUDMessageSenderConnection*>(sinkConfig->connections().at(0).get());
  ASSERT_TRUE(eventually([&] { return !connection->isConnected(); }));
  vq_hlecSendEvent(&hlec_, "Tick(\"D\",3)", "c");
  vq_hlecSendEvent(&hlec_, "Tick(\"D\",4)", "c");
  EXPECT_EQ(log_.count(warning), 2);
  EXPECT_GE(connection->getNumDropped(), 4u);
}

TEST_F(HlecTest, ASinkThatTakesNoEventsStillTakesInjectionsAndADownSinkRefusesThem) {
  Engine sink;
  ASSERT_TRUE(sink.running());
  init();
  RefusingPort down;
  sinks_.push_back(EngineSpec{const_cast<char*>("127.0.0.1"), sink.port(), 0, 0});
  start({down.port()});
  const std::string listener = std::string(kTick) +
                               "monitor N { action onload() { monitor.subscribe(\"c\"); print \"listening\"; "
                               "on all Tick() as t { print \"n got \" + t.toString(); } } }";
  EXPECT_EQ(vq_hlecInjectVuzezezOvuver(&hlec_, listener.c_str()), 1u) << log_.text();  // the sink that is down
  ASSERT_TRUE(sink.waitFor("listening"));
  vq_hlecSendEvent(&hlec_, "Tick(\"N\",1)", "c");
  // Sent after the event on the same connection: had the event gone, it
  // would have come first.
  EXPECT_EQ(vq_hlecInjectVuzezezOvuver(&hlec_, "monitor After { action onload() { print \"after\"; } }"), 1u)
      << log_.text();
  EXPECT_TRUE(sink.waitFor("after"));
  EXPECT_FALSE(sink.has("n got"));
  EXPECT_EQ(vq_hlecDeleteName(&hlec_, "After"), 1u) << log_.text();
  EXPECT_EQ(vq_hlecForceDeleteName(&hlec_, "N"), 1u) << log_.text();
}

TEST_F(HlecTest, AConfiguredSourceQueuesUntilReceivingStartsAndComesBackAfterItsEngine) {
  const unsigned short port = freePort();
  auto source = std::make_unique<Engine>(port);
  ASSERT_TRUE(source->running());
  init();
  configure({}, 1, nullptr, {port});
  EXPECT_TRUE(log_.has("VUD connected to sender zavuvivivu (on port " + std::to_string(port) + ")")) << log_.text();
  const uint64_t before = VUDMessageReceiverConnection::numReceived();
  const std::string emitter = std::string(kTick) + "monitor E { action onload() { send Tick(\"Q\",1) to \"c\"; } }";
  source->inject(emitter);
  ASSERT_TRUE(eventually([before] { return VUDMessageReceiverConnection::numReceived() > before; }));
  EXPECT_EQ(mapper_.count(), 0u);  // every connection is paused until receiving starts
  vq_hlecStartRecv(&hlec_);
  EXPECT_TRUE(eventually([this] { return mapper_.count() == 1; }));
  EXPECT_EQ(mapper_.texts(), (std::vector<std::string>{"Tick(\"Q\",1)"}));
  source.reset();
  source = std::make_unique<Engine>(port);
  ASSERT_TRUE(source->running());
  // The checking thread reconnects the source within about a second.
  ASSERT_TRUE(eventually([this, port] {
    return log_.count("VUD connected to sender zavuvivivu (on port " + std::to_string(port) + ")") == 2;
  }));
  source->inject(std::string(kTick) + "monitor E2 { action onload() { send Tick(\"Q\",2) to \"c\"; } }");
  EXPECT_TRUE(eventually([this] { return mapper_.count() == 2; }));
}

TEST_F(HlecTest, ReconfiguringKeepsAnUnchangedSinkAndReplacesAMovedOne) {
  Engine sink;
  ASSERT_TRUE(sink.running());
  init();
  start({sink.port()});
  const VUDMessageSenderBase::ptr_t before = VUDSenderRegistry::instance().senders().at(0);
  EXPECT_EQ(vq_hlecReconfigure(&hlec_, &props_, nullptr, nullptr, 8, 8), nullptr);
  EXPECT_EQ(VUDSenderRegistry::instance().senders().at(0), before);
  sinks_[0].sendEvents = 0;  // not part of the identity
  EXPECT_EQ(vq_hlecReconfigure(&hlec_, &props_, nullptr, nullptr, 8, 8), nullptr);
  EXPECT_EQ(VUDSenderRegistry::instance().senders().at(0), before);
  sinks_[0].port = freePort();
  EXPECT_EQ(vq_hlecReconfigure(&hlec_, &props_, nullptr, nullptr, 8, 8), nullptr);
  ASSERT_EQ(VUDSenderRegistry::instance().senders().size(), 1u);
  EXPECT_NE(VUDSenderRegistry::instance().senders().at(0), before);
}

TEST_F(HlecTest, OnOneCpuTheOutputQueueIntervalIsTen) {
  // As under taskset -c 0: the process may run on CPU 0 only.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  init();
  start({});
  EXPECT_EQ(hlec_.outputQueueInterval, 10);
  EXPECT_TRUE(log_.has("Choosing default output queue interval of 10 because there is only one CPU")) << log_.text();
}

TEST_F(HlecTest, ASecondStartOfReceivingIsRefused) {
  init();
  start({});
  vq_hlecStartRecv(&hlec_);
  EXPECT_EQ(log_.count("vq_hlecStartRecv called when already started"), 1);
  vq_hlecStartSend(&hlec_);
  EXPECT_EQ(log_.count("vq_hlecStartSend called when already started (0, 0)"), 1);
  vq_hlecStopRecv(&hlec_);
  char* status = nullptr;
  vq_hlecGetStatus(&hlec_, &status);
  EXPECT_STREQ(status, "Receive stopped, Sending started");
  vq_hlecStartRecv(&hlec_);
  EXPECT_EQ(log_.count("vq_hlecStartRecv called when already started"), 1);
}

TEST_F(HlecTest, StopSendWhileSuspendedOnlyStopsAndResumeResumes) {
  init();
  start({});
  vq_hlecSuspend(&hlec_);
  vq_hlecStopSend(&hlec_);
  EXPECT_FALSE(log_.has("vq_hlecStopSend called when already stopped"));
  EXPECT_EQ(hlec_.sendStopped, 1);
  vq_hlecResume(&hlec_);
  EXPECT_EQ(hlec_.sendPaused, 0);
  EXPECT_EQ(hlec_.suspended, 0);
}

TEST(HlecReceiveConnections, WithoutTheLayerRequestsAnswerNoPrcmgr) {
  for (char* (*request)(const char*) :
       {addReceiveConnection, removeReceiveConnection, setReceiveConnections, getReceiveConnections}) {
    char* answer = request("127.0.0.1 15903 c");
    EXPECT_STREQ(answer, "No prcmgr");
    std::free(answer);
  }
}

TEST_F(HlecTest, AReceiveConnectionIsAddedAndListedOnceTheLayerRuns) {
  Engine source;
  ASSERT_TRUE(source.running());
  init();
  start({});
  const std::string line = "127.0.0.1 " + std::to_string(source.port()) + " c";
  char* added = addReceiveConnection(line.c_str());
  EXPECT_STREQ(added, "");
  std::free(added);
  char* listed = getReceiveConnections("");
  EXPECT_NE(std::string(listed).find(std::to_string(source.port())), std::string::npos) << listed;
  std::free(listed);
  source.inject(std::string(kTick) + "monitor Out { action onload() { on wait(0.1) { send Tick(\"S\",9) to \"c\"; } } }");
  EXPECT_TRUE(eventually([this] { return mapper_.count() >= 1; }));
  EXPECT_EQ(mapper_.texts().at(0), "Tick(\"S\",9)");
  // The engine's connection as a sender was resumed at once: receiving runs.
  EXPECT_TRUE(log_.has("Connected to sender zavuvivivu (on port " + std::to_string(source.port()) + ")")) << log_.text();
}

class OVSessionTest : public HlecTest {
 protected:
  void SetUp() override {
    // The stand-in bridge library, already loaded, is the one the session
    // finds by name.
    void* library = dlopen(VQ_TEST_LIBVQOV, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(library, nullptr) << dlerror();
    fake_ = reinterpret_cast<com::veloq::engine_ov::testing::FakeOVStateFunction>(dlsym(library, "fakeOVState"))();
  }
  com::veloq::engine_ov::testing::FakeOVState* fake_ = nullptr;
};

TEST_F(OVSessionTest, AFailedInitRefusesTheConfigurationAndTheFailedSessionStays) {
  init();
  fake_->initFailure = "no broker";
  OVTransportProperties ov{const_cast<char*>("r1"), const_cast<char*>(""), nullptr, nullptr, 1};
  EXPECT_FALSE(vq_hlecConfigure(&hlec_, nullptr, &ov, mapper_.handle(), 8, 8));
  EXPECT_TRUE(log_.has("OV interface: Cannot initialise OV session - ")) << log_.text();
  EXPECT_TRUE(log_.has("no broker"));
  // The failed session stays with empty realms: the same realms are now a
  // change, and so is a properties file.
  EXPECT_STREQ(vq_hlecReconfigure(&hlec_, nullptr, &ov, nullptr, 8, 8), "cannot change OV realms during reconfiguration");
  OVTransportProperties otherFile{const_cast<char*>(""), const_cast<char*>("q.props"), nullptr, nullptr, 1};
  EXPECT_STREQ(vq_hlecReconfigure(&hlec_, nullptr, &otherFile, nullptr, 8, 8),
               "cannot change OV properties during reconfiguration");
}

TEST_F(OVSessionTest, AFailedChannelLookupRefusesTheConfiguration) {
  init();
  fake_->lookupFailure = "unknown channel";
  char* channels[] = {const_cast<char*>("ovc"), nullptr};
  OVTransportProperties ov{const_cast<char*>("r1"), const_cast<char*>(""), channels, nullptr, 1};
  EXPECT_FALSE(vq_hlecConfigure(&hlec_, nullptr, &ov, mapper_.handle(), 8, 8));
  EXPECT_TRUE(log_.has("OV interface: Channel \"ovc\" lookup failed - ")) << log_.text();
  EXPECT_TRUE(log_.has("unknown channel"));
}

TEST_F(OVSessionTest, ARealmCannotChangeOnReconfigurationAndTheDefaultChannelIsUsed) {
  init();
  char* channels[] = {const_cast<char*>("ovc"), nullptr};
  OVTransportProperties ov{const_cast<char*>("r1"), const_cast<char*>(""), channels, const_cast<char*>("dflt"), 1};
  start({}, 1, &ov);
  EXPECT_TRUE(log_.has("OV interface: OV config success")) << log_.text();
  EXPECT_EQ(VUDMessageConnectionCallback::getDefaultChannel(), "dflt");
  OVTransportProperties otherRealm = ov;
  otherRealm.realms = const_cast<char*>("r2");
  EXPECT_STREQ(vq_hlecReconfigure(&hlec_, &props_, &otherRealm, nullptr, 8, 8),
               "cannot change OV realms during reconfiguration");
  EXPECT_STREQ(vq_hlecReconfigure(&hlec_, &props_, nullptr, nullptr, 8, 8),
               "cannot disable OV configuration during reconfiguration");
  OVTransportProperties otherDefault = ov;
  otherDefault.defaultChannel = nullptr;
  EXPECT_EQ(vq_hlecReconfigure(&hlec_, &props_, &otherDefault, nullptr, 8, 8), nullptr);
  EXPECT_EQ(VUDMessageConnectionCallback::getDefaultChannel(), "");
  // Only the adapter's own sending connections can have events queued.
  EXPECT_EQ(hlec_.connectionCallback->eventsQueuedForSender(nullptr), 0u);
  vqiaf_test::RecordingSender foreign;
  EXPECT_EQ(hlec_.connectionCallback->eventsQueuedForSender(&foreign), 0u);
  EXPECT_TRUE(hlec_.connectionCallback->subscribedToChannel("ovc"));
  EXPECT_FALSE(hlec_.connectionCallback->subscribedToChannel("other"));
  char* flushed = VQ_IMCC_FlushOVCache("");
  EXPECT_STREQ(flushed, "");
  std::free(flushed);
  // Destroyed, the callback is no longer reached through its instance.
  vq_hlecStopSend(&hlec_);
  vq_hlecStopRecv(&hlec_);
  vq_hlecDestroy(&hlec_);
  initialised_ = false;
  EXPECT_EQ(VUDMessageConnectionCallback::getDefaultChannel(), "");
  EXPECT_NO_THROW(VUDMessageConnectionCallback::sendingToChannel("ovc"));
}

}  // namespace
