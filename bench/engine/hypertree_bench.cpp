// HyperTree against the obvious alternatives:
//  - find over 10,000 and 100,000 random range boxes in 2 and 4 float
//    dimensions, one random point per call, against a linear scan of the
//    same boxes held as plain arrays of bounds;
//  - adding and removing single-value (exact-key) boxes on one integer
//    dimension, against std::unordered_map insert and erase of the same keys.
// Box widths are uniform up to a fraction of each axis: "wide" boxes (up to
// 2% of each axis in 2 dimensions, 10% in 4) hold a point about once at
// 10,000 boxes and up to ten times at 100,000; "narrow" ones (0.2%, 2%)
// rarely do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "events/HyperTree.h"
#include "events/HyperVolume.h"

namespace {

using com::veloq::zavuvivivu::HyperTree;
using com::veloq::zavuvivivu::HyperVolume;

constexpr double kAxis = 1e6;
constexpr int kProbes = 1024;

// Lower and upper bounds of the boxes, box after box.
struct Boxes {
  unsigned dims;
  std::vector<double> lo;
  std::vector<double> hi;
};

// widest: the largest box width as a fraction of the axis.
Boxes randomBoxes(unsigned dims, double widest, int64_t count) {
  std::mt19937_64 random(17 + dims);
  std::uniform_real_distribution<double> start(0, kAxis);
  std::uniform_real_distribution<double> width(0, widest * kAxis);
  Boxes boxes{dims, {}, {}};
  for (int64_t i = 0; i < count * dims; ++i) {
    double a = start(random);
    boxes.lo.push_back(a);
    boxes.hi.push_back(a + width(random));
  }
  return boxes;
}

std::vector<double> randomPoints(unsigned dims) {
  std::mt19937_64 random(99);
  std::uniform_real_distribution<double> at(0, kAxis);
  std::vector<double> points(kProbes * dims);
  for (double& p : points) p = at(random);
  return points;
}

void BM_HyperTree_Find(benchmark::State& state, unsigned dims, double widest) {
  const int64_t count = state.range(0);
  Boxes boxes = randomBoxes(dims, widest, count);
  HyperTree tree(dims, 0, 0, 0, 1);
  std::vector<std::unique_ptr<HyperVolume>> volumes;
  for (int64_t b = 0; b < count; ++b) {
    auto v = std::make_unique<HyperVolume>(&tree, false);
    for (unsigned d = 0; d < dims; ++d) {
      v->setMin(boxes.lo[b * dims + d], d);
      v->setMax(boxes.hi[b * dims + d], d);
    }
    tree.add(v.get(), *v);
    volumes.push_back(std::move(v));
  }
  std::vector<double> points = randomPoints(dims);
  std::vector<std::unique_ptr<HyperVolume>> probes;
  for (int p = 0; p < kProbes; ++p) {
    auto v = std::make_unique<HyperVolume>(&tree, true);
    for (unsigned d = 0; d < dims; ++d) {
      v->setMin(points[p * dims + d], d);
      v->setMax(points[p * dims + d], d);
    }
    probes.push_back(std::move(v));
  }
  vqtl::Vector<void*> results;
  int p = 0;
  uint64_t hits = 0;
  for (auto _ : state) {
    tree.find(*probes[p], results);
    hits += results.count();
    p = (p + 1) % kProbes;
  }
  state.counters["hits/find"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}

void BM_Baseline_Find(benchmark::State& state, unsigned dims, double widest) {
  const int64_t count = state.range(0);
  Boxes boxes = randomBoxes(dims, widest, count);
  std::vector<double> points = randomPoints(dims);
  std::vector<const void*> results;
  int p = 0;
  uint64_t hits = 0;
  for (auto _ : state) {
    results.clear();
    const double* point = &points[p * dims];
    for (int64_t b = 0; b < count; ++b) {
      const double* lo = &boxes.lo[b * dims];
      const double* hi = &boxes.hi[b * dims];
      bool inside = true;
      for (unsigned d = 0; d < dims && inside; ++d) inside = lo[d] <= point[d] && point[d] <= hi[d];
      if (inside) results.push_back(lo);
    }
    hits += results.size();
    benchmark::DoNotOptimize(results.data());
    p = (p + 1) % kProbes;
  }
  state.counters["hits/find"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_HyperTree_Find, 2D_wide, 2u, 0.02)->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(BM_Baseline_Find, 2D_wide, 2u, 0.02)->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(BM_HyperTree_Find, 4D_wide, 4u, 0.1)->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(BM_Baseline_Find, 4D_wide, 4u, 0.1)->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(BM_HyperTree_Find, 2D_narrow, 2u, 0.002)->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(BM_Baseline_Find, 2D_narrow, 2u, 0.002)->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(BM_HyperTree_Find, 4D_narrow, 4u, 0.02)->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(BM_Baseline_Find, 4D_narrow, 4u, 0.02)->Arg(10000)->Arg(100000);

constexpr int64_t kKeys = 10000;

std::vector<int64_t> randomKeys() {
  std::mt19937_64 random(5);
  std::vector<int64_t> keys(kKeys);
  for (int64_t& k : keys) k = static_cast<int64_t>(random() >> 1);
  return keys;
}

// Each iteration adds every key's box, then removes them all. The volumes
// take the exact-key form on their first add and keep it.
void BM_HyperTree_ExactKeyAddRemove(benchmark::State& state) {
  std::vector<int64_t> keys = randomKeys();
  HyperTree tree(0, 0, 1, 0, 1);
  std::vector<std::unique_ptr<HyperVolume>> volumes;
  std::vector<int> data(kKeys);
  for (int64_t k : keys) {
    auto v = std::make_unique<HyperVolume>(&tree, false);
    v->setMin(k, 0);
    v->setMax(k, 0);
    volumes.push_back(std::move(v));
  }
  for (auto _ : state) {
    for (int64_t i = 0; i < kKeys; ++i) tree.add(&data[i], *volumes[i]);
    for (int64_t i = 0; i < kKeys; ++i) tree.remove(*volumes[i], &data[i]);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_Baseline_ExactKeyAddRemove(benchmark::State& state) {
  std::vector<int64_t> keys = randomKeys();
  std::unordered_map<int64_t, void*> map;
  std::vector<int> data(kKeys);
  for (auto _ : state) {
    for (int64_t i = 0; i < kKeys; ++i) map.insert({keys[i], &data[i]});
    for (int64_t i = 0; i < kKeys; ++i) map.erase(keys[i]);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

BENCHMARK(BM_HyperTree_ExactKeyAddRemove);
BENCHMARK(BM_Baseline_ExactKeyAddRemove);

}  // namespace

BENCHMARK_MAIN();
