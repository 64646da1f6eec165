// The reliable-messaging bookkeeping of a chain's ControlMessageManager: 1M
// message ids tracked as they arrive towards the host, acknowledged by
// AckUpTo every 1000 ids (as ROZ answers an AckRequired per batch), until
// all are acknowledged. Ours is the manager's tranche (a word bit vector
// indexed by a connectivity map of id to bit); the baseline does the same
// with std::vector<bool> and std::unordered_map<std::string, size_t>,
// clearing from the same low-water mark. Items per second is ids per second.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "connectivity/AckRequiredTranche.h"

namespace {

constexpr int kIds = 1000000;
constexpr int kAckEvery = 1000;

// Ids as a transport labels its messages.
const std::vector<std::string>& ids() {
  static const std::vector<std::string> made = [] {
    std::vector<std::string> v;
    v.reserve(kIds);
    char text[32];
    for (int i = 0; i < kIds; ++i) {
      std::snprintf(text, sizeof text, "msg-%07d", i);
      v.emplace_back(text);
    }
    return v;
  }();
  return made;
}

void BM_AckRequiredTranche_TrackAndAckUpTo(benchmark::State& state) {
  const auto& all = ids();
  for (auto _ : state) {
    com::tarnwell::connectivity10_11_1::AckRequiredTranche tranche;
    for (int i = 0; i < kIds; ++i) {
      tranche.track(all[i].c_str());
      if ((i + 1) % kAckEvery == 0) tranche.tryAckUpTo(all[i].c_str());
    }
    if (tranche.unackedCount != 0) state.SkipWithError("ids left unacknowledged");
    benchmark::DoNotOptimize(tranche);
  }
  state.SetItemsProcessed(state.iterations() * kIds);
}
BENCHMARK(BM_AckRequiredTranche_TrackAndAckUpTo)->Unit(benchmark::kMillisecond);

void BM_VectorBoolUnorderedMap_TrackAndAckUpTo(benchmark::State& state) {
  const auto& all = ids();
  for (auto _ : state) {
    std::vector<bool> unacked;
    std::unordered_map<std::string, size_t> indexById;
    int64_t unackedCount = 0;
    size_t firstMaybeSet = 0;
    for (int i = 0; i < kIds; ++i) {
      if (!indexById.emplace(all[i], unacked.size()).second) state.SkipWithError("repeated id");
      unacked.push_back(true);
      ++unackedCount;
      if ((i + 1) % kAckEvery == 0) {
        const size_t index = indexById.find(all[i])->second;
        for (size_t b = firstMaybeSet; b <= index; ++b) {
          if (unacked[b]) {
            unacked[b] = false;
            --unackedCount;
          }
        }
        firstMaybeSet = index + 1;
      }
    }
    if (unackedCount != 0) state.SkipWithError("ids left unacknowledged");
    benchmark::DoNotOptimize(unacked);
    benchmark::DoNotOptimize(indexById);
  }
  state.SetItemsProcessed(state.iterations() * kIds);
}
BENCHMARK(BM_VectorBoolUnorderedMap_TrackAndAckUpTo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
