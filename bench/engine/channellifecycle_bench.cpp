// A HOSTWARDS report of a channel that is already counted: no listener is
// told, the notifier only takes its lock, looks for a delivery in progress
// and raises the channel's count (then the matching destruction lowers it
// again). The baseline is the least such bookkeeping can cost: a std::mutex
// and a std::unordered_map count raised and lowered. Items per second is
// report pairs per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "connectivity/ChannelLifecycleNotification.h"

namespace {

const std::string kChannel = "prices.EURUSD";

void BM_ChannelLifecycleNotifier_CountedCreation(benchmark::State& state) {
  ChannelLifecycleNotifier::init();
  ChannelLifecycleNotifier& notifier = *ChannelLifecycleNotifier::singleton;
  notifier.channelCreated(kChannel, ChannelLifecycleNotifier::HOSTWARDS);
  for (auto _ : state) {
    notifier.channelCreated(kChannel, ChannelLifecycleNotifier::HOSTWARDS);
    notifier.channelDestroyed(kChannel, ChannelLifecycleNotifier::HOSTWARDS);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChannelLifecycleNotifier_CountedCreation);

void BM_MutexUnorderedMap_CountedCreation(benchmark::State& state) {
  std::mutex mutex;
  std::unordered_map<std::string, uint64_t> counts;
  counts[kChannel] = 1;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> held(mutex);
      benchmark::DoNotOptimize(counts[kChannel]++);
    }
    {
      std::lock_guard<std::mutex> held(mutex);
      auto count = counts.find(kChannel);
      if (--count->second == 0) counts.erase(count);
      benchmark::DoNotOptimize(count);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexUnorderedMap_CountedCreation);

}  // namespace

BENCHMARK_MAIN();
