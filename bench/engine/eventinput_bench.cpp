// Event input: events per second from decoded event texts through the
// engine facade's sendEvents into a queue subscribed to their channel's
// input, drained by a trivial consumer thread. The baseline parses the same
// texts with EventParser itself and hands each event over through a
// std::mutex and a std::deque to the same kind of consumer.
//
// Runs with 1, 4 and 8 sending threads, each sending batches of 1024 texts as
// its own component. In the plain pair every sender feeds one queue (one
// consumer takes and releases every event, so it bounds the rate); in the
// OwnContext pair each sender has a channel and a queue of its own, as
// connections feeding contexts of their own do. Items per second is events
// per second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DrainedQueue.h"
#include "execution/ChannelConfiguration.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Executor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr unsigned kBatch = 1024;
constexpr int kMostSenders = 8;
const char* const kChannel = "eventInputBench";

// The texts of one batch and their channels.
struct Batch {
  std::string channel;
  std::vector<std::string> storage;
  std::vector<const char*> texts;
  std::vector<const char*> channels;
  explicit Batch(std::string onChannel) : channel(std::move(onChannel)) {
    for (unsigned i = 0; i < kBatch; ++i) storage.push_back("BenchTick(\"ABC\"," + std::to_string(i) + ",10.5)");
    for (const auto& s : storage) {
      texts.push_back(s.c_str());
      channels.push_back(channel.c_str());
    }
  }
};

const Batch& batch() {
  static Batch instance(kChannel);
  return instance;
}

// The channel of sender i in the OwnContext runs.
std::string ownChannel(int i) { return std::string(kChannel) + std::to_string(i); }

// The batch of sender i in the OwnContext runs.
const Batch& ownBatch(int i) {
  static const std::vector<Batch>* batches = [] {
    auto* made = new std::vector<Batch>;
    for (int s = 0; s < kMostSenders; ++s) made->emplace_back(ownChannel(s));
    return made;
  }();
  return (*batches)[i];
}

void defineTypes() {
  static bool done = [] {
    NameStore::makingBuiltins = false;
    EventParser::init();
    NameStore::Locker locked;
    auto* type = new ZavuvivivuEventType("BenchTick", NameStore::root);
    type->addMember(new ZavuvivivuMember("sym", ZavuvivivuType::stringType));
    type->addMember(new ZavuvivivuMember("n", ZavuvivivuType::integerType));
    type->addMember(new ZavuvivivuMember("price", ZavuvivivuType::floatType));
    type->activate();
    return true;
  }();
  (void)done;
}

// Our side: the queue and its consumer, for the whole run.
struct EngineSide : bench::DrainedQueue {
  EngineSide() : DrainedQueue("eventInputBench", 61000, kChannel) {}
};

// Each pair's shared side is made once for the whole run by the first of
// its sending threads to ask; the others wait for it (a function-local
// static), whichever run comes first, as under random interleaving.
EngineSide& engineSide() {
  static EngineSide* side = (defineTypes(), new EngineSide());
  return *side;
}

// One queue and consumer per sender of the OwnContext runs.
void makeOwnSides() {
  static bool made = [] {
    defineTypes();
    auto* sides = new std::vector<std::unique_ptr<bench::DrainedQueue>>;
    for (int s = 0; s < kMostSenders; ++s) {
      sides->push_back(
          std::make_unique<bench::DrainedQueue>(ownChannel(s).c_str(), 61100 + s, ownBatch(s).channel.c_str()));
    }
    return true;
  }();
  (void)made;
}

void sendBatches(benchmark::State& state, const Batch& b) {
  const message::ComponentIDTuple sender{9, static_cast<uint64_t>(state.thread_index()) + 1};
  auto* engine = ZavuvivivuImplementation::getImpl();
  for (auto _ : state) {
    engine->sendEvents(sender, const_cast<const char**>(b.texts.data()), const_cast<const char**>(b.channels.data()),
                       kBatch, "bench", false, true);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Ours_EventInput(benchmark::State& state) {
  engineSide();
  sendBatches(state, batch());
}

void BM_Ours_EventInputOwnContext(benchmark::State& state) {
  makeOwnSides();
  sendBatches(state, ownBatch(state.thread_index()));
}

// The baseline's hand-over and its consumer.
struct BaselineSide {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Executor*> queue;
  std::atomic<bool> running{true};
  std::thread consumer;
  BaselineSide() {
    consumer = std::thread([this] {
      while (running.load(std::memory_order_relaxed)) {
        Executor* e = nullptr;
        {
          std::unique_lock<std::mutex> held(mutex);
          if (queue.empty()) {
            ready.wait_for(held, std::chrono::milliseconds(1));
            continue;
          }
          e = queue.front();
          queue.pop_front();
        }
        e->decrExecRefCount();
      }
    });
  }
};

BaselineSide& baselineSide() {
  static BaselineSide* side = (defineTypes(), new BaselineSide());
  return *side;
}

BaselineSide* baselineOwnSides() {
  static BaselineSide* sides = (defineTypes(), new BaselineSide[kMostSenders]);
  return sides;
}

void parseAndHandOver(benchmark::State& state, BaselineSide& side) {
  const Batch& b = batch();
  for (auto _ : state) {
    NameStoreReadLock lock(true, false);
    for (unsigned i = 0; i < kBatch; ++i) {
      Executor* e = EventParser::parse(0, kChannel, b.texts[i], lock, false, true, false, nullptr, nullptr, nullptr);
      {
        std::lock_guard<std::mutex> held(side.mutex);
        side.queue.push_back(e);
      }
      side.ready.notify_one();
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Baseline_EventInput(benchmark::State& state) { parseAndHandOver(state, baselineSide()); }

void BM_Baseline_EventInputOwnContext(benchmark::State& state) {
  parseAndHandOver(state, baselineOwnSides()[state.thread_index()]);
}

BENCHMARK(BM_Ours_EventInput)->Threads(1)->Threads(4)->Threads(kMostSenders)->UseRealTime();
BENCHMARK(BM_Baseline_EventInput)->Threads(1)->Threads(4)->Threads(kMostSenders)->UseRealTime();
BENCHMARK(BM_Ours_EventInputOwnContext)->Threads(1)->Threads(4)->Threads(kMostSenders)->UseRealTime();
BENCHMARK(BM_Baseline_EventInputOwnContext)->Threads(1)->Threads(4)->Threads(kMostSenders)->UseRealTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
