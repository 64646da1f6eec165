// A chain's host side towards the engine, batches of 1000 messages:
// - Strings: string messages (with their trw.channel) through
//   HostSideMsglibBridge_Strings into the engine's receiver for the chain's
//   sender, which hands the texts to the engine's input (parsed there and
//   queued on a drained queue). The baseline shows that same receiver a unit
//   whose EventSeq already holds the same texts and channels: the
//   difference is what the conversion adds.
// - Maps: map messages of a five-field event type through
//   HostSideMsglibBridge_Maps, whose units go to a receiver that only takes
//   them (the events are released with the unit). The baseline parses the
//   same maps with parseLocked in a loop under the same read locks and
//   releases each event.
// Items per second is messages per second. Map parsing takes the entries it
// uses out of the payload, so each iteration of both map benchmarks parses
// fresh copies, made while the timer is paused.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "DrainedQueue.h"
#include "connectivity/Chain.h"
#include "connectivity/EventConversion.h"
#include "connectivity/Message.h"
#include "core/ZavuvivivuImplementation.h"
#include "core/ZavuvivivuMessaging.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Executor.h"
#include "logging/TreeLoggingService.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace cx = com::tarnwell::connectivity10_11_1;

constexpr unsigned kBatch = 1000;
const char* const kChannel = "eventConversionBench";

// Types, logging at WARN and the engine's input, once per run.
void prepare() {
  static bool done = [] {
    logger = new logging::TreeLoggingService();
    NameStore::makingBuiltins = false;
    EventParser::init();
    NameStore::Locker locked;
    auto* tick = new ZavuvivivuEventType("ConvTick", NameStore::root);
    tick->addMember(new ZavuvivivuMember("sym", ZavuvivivuType::stringType));
    tick->addMember(new ZavuvivivuMember("n", ZavuvivivuType::integerType));
    tick->addMember(new ZavuvivivuMember("price", ZavuvivivuType::floatType));
    tick->activate();
    auto* quote = new ZavuvivivuEventType("ConvQuote", NameStore::root);
    quote->addMember(new ZavuvivivuMember("sym", ZavuvivivuType::stringType));
    quote->addMember(new ZavuvivivuMember("n", ZavuvivivuType::integerType));
    quote->addMember(new ZavuvivivuMember("bid", ZavuvivivuType::floatType));
    quote->addMember(new ZavuvivivuMember("ask", ZavuvivivuType::floatType));
    quote->addMember(new ZavuvivivuMember("live", ZavuvivivuType::boolType));
    quote->activate();
    new bench::DrainedQueue("eventConversionBench", 62000, kChannel);
    message::ZavuvivivuMessaging::init(ZavuvivivuImplementation::getImpl(), 0, 0);
    message::ZavuvivivuMessaging::preInit(::Platform::generateUniqueId(), 1, false);
    return true;
  }();
  (void)done;
}

std::string tickText(unsigned i) { return "ConvTick(\"ABC\"," + std::to_string(i) + ",10.5)"; }

cx::map_t channelMetadata() {
  cx::map_t metadata;
  metadata[cx::data_t("trw.channel")] = cx::data_t(kChannel);
  return metadata;
}

// A chain of plug-in pluginName whose sender the engine knows.
struct ChainEnds {
  explicit ChainEnds(const char* pluginName) {
    prepare();
    cx::map_t config;
    config[cx::data_t("defaultChannel")] = cx::data_t(kChannel);
    plugin = cx::HostPluginBase::createHostPlugin(pluginName, "bench", config);
    sender = IntrusivePtr<cx::MsglibSender>(new cx::MsglibSender(*chain, *plugin));
  }

  std::shared_ptr<cx::Chain> chain = std::make_shared<cx::Chain>("bench");
  std::shared_ptr<cx::HostPluginBase> plugin;
  IntrusivePtr<cx::MsglibSender> sender;
};

// The engine's receiver for a chain's sender, made once.
message::MessageReceiverInterface* engineReceiver(ChainEnds& ends) {
  message::ConnectionCallbackInterface::ConnectedState state;
  state.componentIDs = ends.sender->componentIds;
  state.quiet = true;
  state.deliveryFlags = 1;
  return message::ZavuvivivuMessaging::getCallbacks()->senderConnected(
      IntrusivePtr<message::MessageSenderRemoteInterface>(ends.sender.get()), state);
}

void BM_Ours_StringsTowardsHost(benchmark::State& state) {
  static ChainEnds* ends = new ChainEnds("veloq.eventString");
  static message::MessageReceiverInterface* receiver = engineReceiver(*ends);
  ends->sender->setReceiverCallback(receiver);
  cx::HostSideMsglibBridge_Strings bridge(ends->sender, ends->plugin, "bench");
  bridge.hostReady();
  std::vector<cx::Message> batch;
  for (unsigned i = 0; i < kBatch; ++i) batch.emplace_back(cx::data_t(tickText(i)), channelMetadata());
  for (auto _ : state) bridge.sendBatchTowardsHost(batch.data(), batch.data() + batch.size());
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Baseline_StringsTowardsHost(benchmark::State& state) {
  static ChainEnds* ends = new ChainEnds("veloq.eventString");
  static message::MessageReceiverInterface* receiver = engineReceiver(*ends);
  auto* events = new message::EventSeq(0, kBatch, true);
  for (unsigned i = 0; i < kBatch; ++i) {
    message::EventMessage& event = events->events[events->count++];
    event.text.set(tickText(i).c_str());
    event.channel.set(kChannel);
  }
  message::Message unit(1, events);
  for (auto _ : state) {
    receiver->showMessage(unit, false);
    unit.first += kBatch;
    unit.last += kBatch;
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The maps of one batch.
std::vector<cx::Message> quoteBatch() {
  std::vector<cx::Message> batch;
  for (unsigned i = 0; i < kBatch; ++i) {
    cx::map_t fields;
    fields[cx::data_t("sym")] = cx::data_t("ABC");
    fields[cx::data_t("n")] = cx::data_t(static_cast<int64_t>(i));
    fields[cx::data_t("bid")] = cx::data_t(10.25);
    fields[cx::data_t("ask")] = cx::data_t(10.5);
    fields[cx::data_t("live")] = cx::data_t(true);
    cx::map_t metadata = channelMetadata();
    metadata[cx::data_t("trw.type")] = cx::data_t("ConvQuote");
    batch.emplace_back(cx::data_t(std::move(fields)), std::move(metadata));
  }
  return batch;
}

std::vector<cx::Message> copies(const std::vector<cx::Message>& batch) {
  std::vector<cx::Message> copied;
  copied.reserve(batch.size());
  for (const auto& message : batch) copied.push_back(message.copy());
  return copied;
}

// An engine receiver that only takes the units it is shown.
class TakingReceiver : public message::MessageReceiverInterface {
 public:
  void showMessage(const message::Message&, bool) override {}
  void transferMessage(message::Message* message, bool) override { delete message; }
  message::ComponentIDTuple getComponentIDs() const override { return {}; }
};

void BM_Ours_MapsTowardsHost(benchmark::State& state) {
  static ChainEnds* ends = new ChainEnds("veloq.eventMap");
  static TakingReceiver receiver;
  ends->sender->setReceiverCallback(&receiver);
  cx::HostSideMsglibBridge_Maps bridge(ends->sender, ends->plugin, "bench");
  bridge.hostReady();
  const std::vector<cx::Message> batch = quoteBatch();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<cx::Message> fresh = copies(batch);
    state.ResumeTiming();
    bridge.sendBatchTowardsHost(fresh.data(), fresh.data() + fresh.size());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Baseline_MapsTowardsHost(benchmark::State& state) {
  prepare();
  const std::vector<cx::Message> batch = quoteBatch();
  NameStoreReadLock locks(true, false);
  std::vector<Executor*> events;
  events.reserve(kBatch);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<cx::Message> fresh = copies(batch);
    state.ResumeTiming();
    locks.acquire();
    for (auto& message : fresh) {
      events.push_back(ZavuvivivuEvent::parseLocked(0, "ConvQuote", kChannel, message.getPayload(), true, false, false,
                                                    true, &message.getMetadataMap()));
    }
    // The events of a batch live until the engine has taken the batch.
    for (Executor* event : events) event->decrExecRefCount();
    events.clear();
    locks.release();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_Ours_StringsTowardsHost)->UseRealTime();
BENCHMARK(BM_Baseline_StringsTowardsHost)->UseRealTime();
BENCHMARK(BM_Ours_MapsTowardsHost)->UseRealTime();
BENCHMARK(BM_Baseline_MapsTowardsHost)->UseRealTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
