// The adapter's engine connections against the engine client library's own
// paths, in one process:
// - sending: vq_hlecSendEvent of 1,000 events to a running server, until the
//   sink connection's batcher has handed them all on, against the client
//   library's sendEvents of the same events on one connection and its
//   flushEvents;
// - receiving: 1,000-event messages shown to a running receiving connection,
//   each event reaching vq_messaging_sendEvents and a counting stand-in for
//   the semantic mapper, against the client library's event demultiplexer
//   delivering the same messages to one consumer;
// - routing: the target collection of VQ_IMSC_SendEventsToAll with 10
//   dynamic receivers over 100 channels, against a std::map lookup and a
//   std::set union of the same sets.
#include <benchmark/benchmark.h>

#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../DemuxBenchPeers.h"
#include "VUDMessageReceiverConnection.h"
#include "VUDMessageSenderConfiguration.h"
#include "VUDMessageSenderConnection.h"
#include "VUDSenderRegistry.h"
#include "engineclient/EventDemultiplexer.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "testsupport/ChildProcess.h"
#include "vqcommon/vq_thread.h"
#include "vqengineclient/EngineClient.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_EngineConnections.h"
#include "vqiaf/vq_hlec.h"

namespace {

using com::veloq::IntrusivePtr;
using com::veloq::message::ComponentIDTuple;
using com::veloq::message::EventMessage;
using com::veloq::message::EventSeq;
using com::veloq::message::Message;

constexpr unsigned kEvents = 1000;
const char* const kText = "Tick(\"ACME\",101)";

// Counts the events that reach the mapper.
std::atomic<uint64_t> mapped{0};
VQ_SemanticMapperError countEvent(SemanticMapperInternal*, VQ_Event_Stubs*, VQ_TimestampSet* stamps) {
  VQ_TimestampSet_dtor(stamps);
  mapped.fetch_add(1, std::memory_order_relaxed);
  return 0;
}
// The mapper's table holds no entry but the one that counts.
SemanticMapperInternalFunctions countingTable() {
  SemanticMapperInternalFunctions functions{};
  functions.sendVeloqEvent = countEvent;
  return functions;
}
SemanticMapperInternalFunctions countingFunctions = countingTable();
SemanticMapperInternal countingMapper{nullptr, &countingFunctions, nullptr};

// One server and one adapter layer for the whole run, with the server as
// the adapter's only sink.
struct Setup {
  Setup() {
    vq_threadInit();
    VUD_SetLogLevel(5);  // errors only: the lines are not what is measured
    const unsigned short enginePort = com::veloq::zavuvivivu::testsupport::freePort();
    engine = std::make_unique<com::veloq::zavuvivivu::testsupport::ChildProcess>(
        VQ_ZAVUVIVIVU_PATH, std::vector<std::string>{"-p", std::to_string(enginePort)});
    running = engine->waitForLine(", running", 60000);
    vq_hlecInit(&hlec, com::veloq::zavuvivivu::testsupport::freePort(), "/bench/cfg.xml", nullptr, "bench",
                &countingMapper);
    sink = EngineSpec{const_cast<char*>("127.0.0.1"), enginePort, 1, 0};
    props = VeloqTransportProperties{&sink, 1, nullptr, 0, 1, 1};
    vq_hlecConfigure(&hlec, &props, nullptr, &countingMapper, 9, 9);
    vq_hlecConnect(&hlec);
    vq_hlecStartSend(&hlec);
    client = com::veloq::engine::connectToEngine("127.0.0.1", enginePort, false, "bench baseline");
  }
  ~Setup() {
    com::veloq::engine::disconnectFromEngine(client);
    vq_hlecStopSend(&hlec);
    vq_hlecDisconnect(&hlec);
    vq_hlecDestroy(&hlec);
    engine->signal(SIGINT);
    engine->waitForExit(60000);
  }
  // The sink's first connection.
  VUDMessageSenderConnection* sinkConnection() {
    auto* config = dynamic_cast<VUDMessageSenderConfiguration*>(VUDSenderRegistry::instance().senders().at(0).get());
    return dynamic_cast<VUDMessageSenderConnection*>(config->connections().at(0).get());
  }
  std::unique_ptr<com::veloq::zavuvivivu::testsupport::ChildProcess> engine;
  bool running = false;
  HighLevelEngineClient hlec{};
  EngineSpec sink{};
  VeloqTransportProperties props{};
  com::veloq::engine::EngineManagement* client = nullptr;
};

// Made on first use, ended after the run (main).
std::unique_ptr<Setup> shared;

Setup& setup() {
  if (!shared) shared = std::make_unique<Setup>();
  return *shared;
}

void BM_Hlec_SendEventsToEngine(benchmark::State& state) {
  Setup& s = setup();
  if (!s.running) state.SkipWithError("the server did not start");
  VUDMessageSenderConnection* connection = s.sinkConnection();
  for (auto _ : state) {
    for (unsigned i = 0; i < kEvents; ++i) vq_hlecSendEvent(&s.hlec, kText, "c");
    while (connection->getNumQueued() != 0) std::this_thread::yield();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents);
}
BENCHMARK(BM_Hlec_SendEventsToEngine)->UseRealTime();

void BM_EngineClient_SendEventsToEngine(benchmark::State& state) {
  Setup& s = setup();
  if (!s.running) state.SkipWithError("the server did not start");
  com::veloq::event::Event* event = com::veloq::event::createEvent(kText, "c");
  const com::veloq::event::Event* one[] = {event, nullptr};
  for (auto _ : state) {
    for (unsigned i = 0; i < kEvents; ++i) s.client->sendEvents(one);
    s.client->flushEvents();
  }
  com::veloq::event::deleteEvent(event);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents);
}
BENCHMARK(BM_EngineClient_SendEventsToEngine)->UseRealTime();

// The engine's end of a receiving connection: takes acknowledgements.
class NullSender : public com::veloq::message::MessageSenderRemoteInterface {
 public:
  void sendAck(unsigned long, bool, unsigned long) override {}
  void sendError(unsigned long, ErrorLevel, const char*) override {}
  void addChannels(const std::vector<std::string>&) override {}
  void removeChannels(const std::vector<std::string>&) override {}
  void removeAllChannels() override {}
  ComponentIDTuple getComponentIDs() const override { return {5, 6}; }
  void disconnectFromRemote(bool, const char*, bool) override {}
  std::string getRemoteProcessName() const override { return "bench engine"; }
  std::string getRemoteHost() const override { return "127.0.0.1"; }
  int getRemotePort() const override { return 1; }
  void disconnect() override {}
  void setReceiverCallback(com::veloq::message::MessageReceiverInterface*) override {}
  IntrusivePtr<com::veloq::RefCountedObject> getReceiverCallbackImpl() const override { return nullptr; }
};

std::unique_ptr<Message> makeMessage() {
  auto* seq = new EventSeq(kEvents, kEvents, true);
  for (unsigned i = 0; i < kEvents; ++i) seq->events[i] = EventMessage(kText, "c");
  return std::make_unique<Message>(1, seq);
}

void BM_ReceivingConnection_ToMapper(benchmark::State& state) {
  setup();
  IntrusivePtr<NullSender> sender(new NullSender());
  VUDMessageReceiverConnection::ptr_t connection = VUDMessageReceiverConnection::senderConnected(
      VUDMessageReceiverConnection::SenderPtr(sender.get()), {}, false, false, false);
  connection->resume();
  std::unique_ptr<Message> message = makeMessage();
  for (auto _ : state) {
    connection->showMessage(*message, false);
    message->first += kEvents;
    message->last += kEvents;
  }
  benchmark::DoNotOptimize(mapped.load());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents);
  connection->setConnected(false);
}
BENCHMARK(BM_ReceivingConnection_ToMapper);

void BM_EventDemultiplexer_ToConsumer(benchmark::State& state) {
  vq_bench::NullSender sender;
  com::veloq::engine::EventDemultiplexer demux(&sender, false, 0);
  vq_bench::AckingSink consumer(1);
  consumer.demux = &demux;
  demux.addChannels(&consumer, {"c"}, false);
  std::unique_ptr<Message> message = makeMessage();
  for (auto _ : state) {
    demux.showMessage(*message, false, false);
    message->first += kEvents;
    message->last += kEvents;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents);
}
BENCHMARK(BM_EventDemultiplexer_ToConsumer);

// --- routing ---

constexpr int kReceivers = 10;
constexpr int kChannels = 100;

// A remote receiver that takes nothing; only its subscriptions count here.
class IdleReceiver : public com::veloq::message::MessageReceiverRemoteInterface {
 public:
  void showMessage(const Message&, bool) override {}
  void transferMessage(Message* m, bool) override { delete m; }
  ComponentIDTuple getComponentIDs() const override { return {9, 9}; }
  std::string getRemoteProcessName() const override { return "idle"; }
  std::string getRemoteHost() const override { return "127.0.0.1"; }
  int getRemotePort() const override { return 1; }
  void disconnect() override {}
  void disconnectFromRemote(bool, const char*, bool) override {}
};

// Receiver r holds the channels whose number modulo kReceivers is r, and
// every third receiver the wildcard too.
std::vector<std::string> channelsOf(int r) {
  std::vector<std::string> names;
  for (int c = r; c < kChannels; c += kReceivers) names.push_back("ch" + std::to_string(c));
  if (r % 3 == 0) names.emplace_back("");
  return names;
}

void BM_Registry_TargetsFor(benchmark::State& state) {
  std::vector<IntrusivePtr<IdleReceiver>> receivers;
  for (int r = 0; r < kReceivers; ++r) {
    receivers.emplace_back(new IdleReceiver());
    VUDMessageSenderConnection::receiverConnected(receivers.back().get(), channelsOf(r), false);
  }
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  int c = 0;
  for (auto _ : state) {
    const std::string channel = "ch" + std::to_string(c++ % kChannels);
    VUDSenderRegistry::Reading reading(registry);
    std::vector<VUDMessageSenderBase::ptr_t> targets = registry.targetsFor(channel);
    benchmark::DoNotOptimize(targets.data());
  }
  VQ_IMSC_Clear();
}
BENCHMARK(BM_Registry_TargetsFor);

void BM_StdMapSetUnion_Targets(benchmark::State& state) {
  using Ptr = std::shared_ptr<int>;
  std::vector<Ptr> senders;
  std::map<std::string, std::set<Ptr>> byChannel;
  std::set<Ptr> wildcard;
  for (int r = 0; r < kReceivers; ++r) {
    senders.push_back(std::make_shared<int>(r));
    for (const std::string& name : channelsOf(r)) {
      if (name.empty()) {
        wildcard.insert(senders.back());
      } else {
        byChannel[name].insert(senders.back());
      }
    }
  }
  int c = 0;
  for (auto _ : state) {
    const std::string channel = "ch" + std::to_string(c++ % kChannels);
    std::set<Ptr> targets(wildcard);
    auto it = byChannel.find(channel);
    if (it != byChannel.end()) targets.insert(it->second.begin(), it->second.end());
    benchmark::DoNotOptimize(targets.size());
  }
}
BENCHMARK(BM_StdMapSetUnion_Targets);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  shared.reset();
  return 0;
}
