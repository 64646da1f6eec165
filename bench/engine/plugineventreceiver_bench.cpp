// The receiver queue of a C++ ROZ plug-in's event handler in text mode
// (PluginEventReceiver) with a callback that only drops its payload,
// against an EventReceiver whose showMessage only counts: kEvents queued
// events (one parsed event, referenced kEvents times, injected in rounds
// of the queue's capacity) taken by the receiver's job on this thread.
// Items are events. Goal: within 1.3x.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "connectivity/data_t.h"
#include "execution/EventReceiver.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Executor.h"
#include "logging/CustomLogger.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "plugins/PluginEventReceiver.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace {

using namespace com::veloq::zavuvivivu;

constexpr uint64_t kEvents = 100000;
constexpr uint64_t kRound = PluginEventReceiver::kCapacity;

void setUp() {
  static const bool done = [] {
    NameStore::makingBuiltins = false;
    if (!ZavuvivivuType::typesInitialised()) ZavuvivivuType::initialiseTypes();
    EventParser::init();
    NameStore::Locker locked;
    auto* type = new ZavuvivivuEventType("Tick", NameStore::root);
    type->addMember(new ZavuvivivuMember("n", ZavuvivivuType::integerType));
    type->activate();
    return true;
  }();
  (void)done;
}

// The baseline: a text receiver that counts what it is shown.
class CountingReceiver final : public EventReceiver {
 public:
  CountingReceiver() : EventReceiver(kRound, nullptr, false) {}
  const std::string& getName() const override { return name_; }
  const std::string& getAddress() const override { return name_; }
  int desiredExecutor() override { return 0x12; }
  void showMessage(const com::veloq::message::Message& message) override { shown += message.getEventSeq()->count; }
  void batchCompleteLocked(com::veloq::AutoMutex& held) override {
    setRunningStateLocked(BaseContinuation::IDLE, held);
  }
  uint64_t shown = 0;

 private:
  std::string name_ = "counting";
};

bool dropPayload(void* data, const char*, trw_underlying_data_t value, const char*) {
  com::tarnwell::connectivity10_11_1::data_t dropped(std::move(value));
  ++*static_cast<uint64_t*>(data);
  return true;
}

// kEvents events through receiver's job, injected in rounds.
void drive(benchmark::State& state, SchedulableQueue& receiver) {
  DistributableExecutor* event;
  {
    NameStoreReadLock nameStore(true);
    event = dynamic_cast<DistributableExecutor*>(
        EventParser::parse(static_cast<unsigned long>(receiver.desiredExecutor()), "bench", "Tick(1)", nameStore, false,
                           false, false, nullptr, nullptr, nullptr));
  }
  if (event == nullptr) {
    state.SkipWithError("the event was not parsed");
    return;
  }
  for (auto _ : state) {
    for (uint64_t done = 0; done < kEvents; done += kRound) {
      state.PauseTiming();
      event->incrExecRefCount(kRound);
      receiver.setRunningState(BaseContinuation::RUNNING);
      for (uint64_t i = 0; i < kRound; ++i) receiver.inject(event, false);
      state.ResumeTiming();
      receiver.runOneJob();
    }
  }
  event->decrExecRefCount();
  state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_PluginEventReceiver_TextEvents(benchmark::State& state) {
  setUp();
  uint64_t calls = 0;
  com::veloq::logging::CustomLogger logger("bench", nullptr, "bench ");
  ZavuvivivuEPLPlugin::PluginEventHandler handler(logger, &calls, "bench", 0, &dropPayload, nullptr, false);
  auto* receiver = new PluginEventReceiver(handler);
  {
    SchedulableQueue::QueueRef held(receiver, "bench");
    drive(state, *receiver);
    receiver->destroy();
  }
  if (calls != state.iterations() * kEvents) state.SkipWithError("events were not all delivered");
}
BENCHMARK(BM_PluginEventReceiver_TextEvents)->Unit(benchmark::kMillisecond);

void BM_CountingEventReceiver_TextEvents(benchmark::State& state) {
  setUp();
  CountingReceiver receiver;
  drive(state, receiver);
  if (receiver.shown != state.iterations() * kEvents) state.SkipWithError("events were not all shown");
  receiver.disconnect();
}
BENCHMARK(BM_CountingEventReceiver_TextEvents)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
