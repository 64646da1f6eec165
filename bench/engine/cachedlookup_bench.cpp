// Looking up the subscribers of a channel that a sender has looked up
// before. Our side is ChannelConfiguration::CachedLookup::lookup hitting a
// valid entry: a probe of the sender's own cache and a comparison with the
// table's generations, no lock and no reference count touched. The baseline
// is a std::unordered_map of vectors by channel name under a
// std::shared_mutex, the subscribers copied out, as a sender would do
// without the cache.
//
// Both run on 1 and 4 threads; each thread has its own cache, the table is
// shared as the engine's is. The channel has 4 subscribers among 64
// channels. Items per second is lookups per second.
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "execution/SchedulableQueue.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr int kChannels = 64;
constexpr int kSubscribers = 4;
const char* const kChannel = "cachedLookupBench17";

// A receiver that is never sent anything.
class Receiver : public SchedulableQueue {
 public:
  explicit Receiver(uint64_t id)
      : SchedulableQueue(nullptr, 0, nullptr, SchedulableQueue::deadQueueContexts), name_("receiver"), id_(id) {}
  ~Receiver() override { waitForReferences(); }
  const std::string& getName() const override { return name_; }
  QueueRef runOneJob() override { return QueueRef(); }
  uint64_t getId() const override { return id_; }
  int desiredExecutor() override { return 1; }

 private:
  std::string name_;
  uint64_t id_;
};

// The subscriptions both sides look up, made once for the whole run.
struct Subscribers {
  std::vector<std::unique_ptr<Receiver>> receivers;
  std::vector<std::unique_ptr<ChannelConfiguration::Subscription>> subscriptions;
  // The baseline's table, filled with the same channels and queues.
  std::shared_mutex mutex;
  std::unordered_map<std::string, std::vector<SchedulableQueue*>> table;

  Subscribers() {
    for (int c = 0; c < kChannels; ++c) {
      const std::string channel = "cachedLookupBench" + std::to_string(c);
      for (int s = 0; s < kSubscribers; ++s) {
        receivers.push_back(std::make_unique<Receiver>(60000 + c * kSubscribers + s));
        subscriptions.push_back(std::make_unique<ChannelConfiguration::Subscription>(
            channel, receivers.back().get(), ChannelConfiguration::INPUT));
        table[channel].push_back(receivers.back().get());
      }
    }
  }
};

Subscribers& subscribers() {
  static Subscribers instance;
  return instance;
}

void BM_Ours_CachedLookup(benchmark::State& state) {
  subscribers();
  ChannelConfiguration::CachedLookup cache;
  for (auto _ : state) {
    const auto* entry = cache.lookup(kChannel, "bench", ChannelConfiguration::INPUT);
    benchmark::DoNotOptimize(entry->queues[entry->queueCount - 1].get());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Baseline_CachedLookup(benchmark::State& state) {
  Subscribers& s = subscribers();
  std::vector<SchedulableQueue*> found;
  const std::string key(kChannel);
  for (auto _ : state) {
    {
      std::shared_lock<std::shared_mutex> held(s.mutex);
      auto it = s.table.find(key);
      found.assign(it->second.begin(), it->second.end());
    }
    benchmark::DoNotOptimize(found.back());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Ours_CachedLookup)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Baseline_CachedLookup)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
