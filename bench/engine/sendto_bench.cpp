// Sending one event to a channel with 1, 10 and 100 subscribers. Our side is
// ZavuvivivuEvent::sendTo from a monitor instance's action: the context's
// cached channel lookup, one copy of the event shared by every receiving
// queue (one executor reference each) and SchedulableQueue::injectFrom. The
// baseline is the plain design: a copy of the event for each receiver, each
// pushed onto the receiver's std::deque under its std::mutex.
//
// The receivers never run what they get: every kDrainEvery sends both
// sides empty their queues and release what they took, inside the timing,
// so that the cost of freeing the copies is counted too. Items per second
// is sends per second. Argument: subscribers.
//
// The text cases send to one receiver that wants the event's text, as a
// client connection does: ours is an event that keeps the text it arrived
// in, which goes out in those bytes; the baseline is the same event without
// them, rendered on every send.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "engineclient/StringBuffer.h"
#include "events/SendToHelper.h"
#include "events/WireText.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/SchedulableQueue.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr int kDrainEvery = 64;

// A receiver that wants the given forms of the event (the object by
// default) and never runs what it gets.
class Receiver : public SchedulableQueue {
 public:
  explicit Receiver(uint64_t id, int forms = ZavuvivivuEvent::SendToHelper::kWantsEvent)
      : SchedulableQueue(nullptr, 0, nullptr, SchedulableQueue::deadQueueContexts),
        name_("receiver"),
        id_(id),
        forms_(forms) {
    setRunningState(BaseContinuation::RUNNING);
  }
  ~Receiver() override { waitForReferences(); }
  const std::string& getName() const override { return name_; }
  QueueRef runOneJob() override { return QueueRef(); }
  uint64_t getId() const override { return id_; }
  int desiredExecutor() override { return forms_; }

  void drain() {
    for (;;) {
      Executor* executor = nullptr;
      {
        com::veloq::AutoMutex held(&getQueue());
        if (getQueue().size() == 0) return;
        getQueue().internalRemoveOne(held, executor);
      }
      executor->decrExecRefCount();
    }
  }

 private:
  std::string name_;
  uint64_t id_;
  int forms_;
};

// The event sent: eight fields, two of them strings.
ZavuvivivuEvent* makeEvent() {
  static ZavuvivivuEventType* type = [] {
    auto* t = new ZavuvivivuEventType("SendToBenchEvent", NameStore::root);
    for (int i = 0; i < 8; ++i) {
      t->addMember(new ZavuvivivuMember(("f" + std::to_string(i)).c_str(),
                                        i % 4 == 1 ? ZavuvivivuType::stringType : ZavuvivivuType::integerType));
    }
    t->activate();
    return t;
  }();
  ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type, ZavuvivivuObjectBase::nullArgs);
  for (unsigned i = 0; i < 8; ++i) {
    if (i % 4 == 1) {
      e->slot(i) =
          ZavuvivivuValue::fromObject(ZavuvivivuString::create("IBM-trade", ZavuvivivuObjectBase::nullArgs, false));
    } else {
      e->slot(i) = ZavuvivivuValue::fromInt(1000 + i);
    }
  }
  return e;
}

// A tick: a string and an integer, as the forwarding road's events.
ZavuvivivuEvent* makeTick() {
  static ZavuvivivuEventType* type = [] {
    auto* t = new ZavuvivivuEventType("SendToBenchTick", NameStore::root);
    t->addMember(new ZavuvivivuMember("sym", ZavuvivivuType::stringType));
    t->addMember(new ZavuvivivuMember("n", ZavuvivivuType::integerType));
    t->activate();
    return t;
  }();
  ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type, ZavuvivivuObjectBase::nullArgs);
  e->slot(0) = ZavuvivivuValue::fromObject(ZavuvivivuString::create("A", ZavuvivivuObjectBase::nullArgs, false));
  e->slot(1) = ZavuvivivuValue::fromInt(123);
  return e;
}

void BM_SendTo_Channel(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Context sender("sendToBenchSender");
  MThread instance(nullptr, &sender, false);
  std::vector<std::unique_ptr<Receiver>> receivers;
  std::vector<std::unique_ptr<ChannelConfiguration::Subscription>> subscriptions;
  for (int i = 0; i < n; ++i) {
    receivers.push_back(std::make_unique<Receiver>(50000 + i));
    subscriptions.push_back(std::make_unique<ChannelConfiguration::Subscription>(
        "sendToBench", receivers.back().get(), ChannelConfiguration::INPUT));
  }
  ZavuvivivuEvent* event = makeEvent();
  int sent = 0;
  for (auto _ : state) {
    auto r = event->sendTo("sendToBench", &instance, false, nullptr, 1, ChannelConfiguration::INPUT);
    benchmark::DoNotOptimize(r);
    if (++sent % kDrainEvery == 0) {
      for (auto& q : receivers) q->drain();
    }
  }
  for (auto& q : receivers) q->drain();
  subscriptions.clear();
  // The sender's channel cache holds the receivers until it is emptied.
  sender.invalidateCaches();
  event->decrExecRefCount();
  state.SetItemsProcessed(state.iterations());
}

void BM_Baseline_CopyPerReceiver(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  struct Queue {
    std::mutex mutex;
    std::deque<ZavuvivivuEvent*> events;
  };
  std::vector<std::unique_ptr<Queue>> queues;
  for (int i = 0; i < n; ++i) queues.push_back(std::make_unique<Queue>());
  ZavuvivivuEvent* event = makeEvent();
  CorrObjBaseConstructorArgs args = ZavuvivivuObjectBase::nullArgs;
  args.forEnqueue = true;
  auto drain = [&] {
    for (auto& q : queues) {
      std::lock_guard<std::mutex> held(q->mutex);
      for (ZavuvivivuEvent* e : q->events) e->decrExecRefCount();
      q->events.clear();
    }
  };
  int sent = 0;
  for (auto _ : state) {
    for (auto& q : queues) {
      auto* copy = static_cast<ZavuvivivuEvent*>(event->copyGraph(args));
      std::lock_guard<std::mutex> held(q->mutex);
      q->events.push_back(copy);
    }
    if (++sent % kDrainEvery == 0) drain();
  }
  drain();
  event->decrExecRefCount();
  state.SetItemsProcessed(state.iterations());
}

// Sends to one receiver that wants text the eight-field event (range 0) or
// a tick (range 1); with keptText the event keeps its own rendering as the
// text it arrived in.
void sendToTextReceiver(benchmark::State& state, bool keptText) {
  Context sender("sendToBenchTextSender");
  MThread instance(nullptr, &sender, false);
  Receiver receiver(51000, ZavuvivivuEvent::SendToHelper::kWantsExternal | ZavuvivivuEvent::SendToHelper::kWantsText);
  ChannelConfiguration::Subscription subscription("sendToBenchText", &receiver, ChannelConfiguration::INPUT);
  ZavuvivivuEvent* event = state.range(0) == 0 ? makeEvent() : makeTick();
  if (keptText) {
    StringBuffer text;
    event->toString(text);
    event->keepWireText(WireText::make(event, text.data, text.size));
    if (event->wireText() == nullptr) state.SkipWithError("the event's rendering was not kept");
  }
  int sent = 0;
  for (auto _ : state) {
    auto r = event->sendTo("sendToBenchText", &instance, false, nullptr, 1, ChannelConfiguration::INPUT);
    benchmark::DoNotOptimize(r);
    if (++sent % kDrainEvery == 0) receiver.drain();
  }
  receiver.drain();
  sender.invalidateCaches();
  event->decrExecRefCount();
  state.SetItemsProcessed(state.iterations());
}

void BM_SendTo_TextReceiverKeptText(benchmark::State& state) { sendToTextReceiver(state, true); }
void BM_Baseline_TextReceiverRendered(benchmark::State& state) { sendToTextReceiver(state, false); }

BENCHMARK(BM_SendTo_Channel)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_SendTo_TextReceiverKeptText)->Arg(0)->Arg(1);
BENCHMARK(BM_Baseline_TextReceiverRendered)->Arg(0)->Arg(1);
BENCHMARK(BM_Baseline_CopyPerReceiver)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
