// Event input: events per second from decoded event texts through the
// engine facade's sendEvents into one queue subscribed to their channel's
// input, drained by a trivial consumer thread. The baseline parses the same
// texts with EventParser itself and hands each event over through a
// std::mutex and a std::deque to the same kind of consumer.
//
// Runs with 1 and 4 sending threads, each sending batches of 1024 texts as
// its own component. Items per second is events per second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DrainedQueue.h"
#include "core/ChannelConfiguration.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Executor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr unsigned kBatch = 1024;
const char* const kChannel = "eventInputBench";

// The texts of one batch and their channels.
struct Batch {
  std::vector<std::string> storage;
  std::vector<const char*> texts;
  std::vector<const char*> channels;
  Batch() {
    for (unsigned i = 0; i < kBatch; ++i) storage.push_back("BenchTick(\"ABC\"," + std::to_string(i) + ",10.5)");
    for (const auto& s : storage) {
      texts.push_back(s.c_str());
      channels.push_back(kChannel);
    }
  }
};

const Batch& batch() {
  static Batch instance;
  return instance;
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

EngineSide* engineSide = nullptr;

void BM_Ours_EventInput(benchmark::State& state) {
  if (state.thread_index() == 0) {
    defineTypes();
    if (engineSide == nullptr) engineSide = new EngineSide();
  }
  const Batch& b = batch();
  const message::ComponentIDTuple sender{9, static_cast<uint64_t>(state.thread_index()) + 1};
  auto* engine = ZavuvivivuImplementation::getImpl();
  for (auto _ : state) {
    engine->sendEvents(sender, const_cast<const char**>(b.texts.data()), const_cast<const char**>(b.channels.data()),
                       kBatch, "bench", false, true);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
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

BaselineSide* baselineSide = nullptr;

void BM_Baseline_EventInput(benchmark::State& state) {
  if (state.thread_index() == 0) {
    defineTypes();
    if (baselineSide == nullptr) baselineSide = new BaselineSide();
  }
  const Batch& b = batch();
  for (auto _ : state) {
    NameStore::Locker::ReadOnly lock(true, false);
    for (unsigned i = 0; i < kBatch; ++i) {
      Executor* e = EventParser::parse(0, kChannel, b.texts[i], lock, false, true, false, nullptr, nullptr, nullptr);
      {
        std::lock_guard<std::mutex> held(baselineSide->mutex);
        baselineSide->queue.push_back(e);
      }
      baselineSide->ready.notify_one();
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_Ours_EventInput)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Baseline_EventInput)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
