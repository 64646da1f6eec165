// The equi-join of two retain-1000 inputs over 1,000 keys: items per
// second through the join node (Equi::Join between two flows, its pairs
// read by a counting node), against a std::multimap join of the same
// windows: per input a ring of its 1,000 newest items with their entries
// in a multimap by key, each new item held and paired with the other
// input's entries of its key, its pairs appended to an output vector.
// Both run the same key action through MThread::evaluate for every item.
//
// Items: 1,000,000 per run in passes of 100 (50 per input, alternating),
// values from one fixed pseudo-random sequence, key = value % 1000. The
// windows are played by the driver in both: before a new item enters a
// full side, that side's oldest item leaves (ours: its record expires, as
// a retain window expires it; baseline: its entry is erased).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "execution/MThread.h"
#include "streams/joins/EquiJoin.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/JoinedQuery.h"
#include "streams/network/NodeScaffold.h"
#include "streams/network/OneInOneOut.h"
#include "streams/network/Params.h"
#include "streams/network/QueryImpl.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamQueryHarness.h"
#include "testsupport/StreamTestEnds.h"
#include "types/ZavuvivivuActionNested.h"

namespace {

using namespace com::veloq::zavuvivivu;  // NOLINT: a benchmark of the engine's own types
using esq::Expiry;
using esq::Flow;
using esq::Lot;

constexpr int kWindow = 1000;
constexpr int64_t kKeys = 1000;
constexpr int kPass = 100;
constexpr int kPasses = 10000;

// The values of the run: a fixed linear congruential sequence.
std::vector<int64_t> values() {
  std::vector<int64_t> out(static_cast<size_t>(kPass) * kPasses);
  uint64_t x = 12345;
  for (int64_t& v : out) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    v = static_cast<int64_t>(x >> 33);
  }
  return out;
}

// Counts the items of its input.
class Counter : public esq::NodeScaffold<Counter, esq::OneInOneOut> {
 public:
  Counter(esq::Network& network, Flow& in) : NodeScaffold(network.takeOrdinal()) { input().attach(in); }
  unsigned getTypeDiscriminant() const override { return kJoiner; }
  Result<void> run(MThread&, esq::Network&) override {
    count += input().flow()->items().size();
    return {};
  }
  uint64_t count = 0;
};

// The query definition with its key action (value % 1000) and the instance.
struct Setup {
  Setup() {
    definition.selectAction = queries.clause("select");
    key = queries.clause("key");
    definition.inputs[0].joinKeyAction = key;
    definition.inputs[1].joinKeyAction = key;
    runner.define(key, [this](MThread&, ZavuvivivuValue* args) -> MThread::RunResult {
      return ZavuvivivuValue::fromInt(args[key->paramCount - 1].i % kKeys);
    });
  }

  testsupport::StreamNetworkHarness harness{"benchJoinM", testsupport::StreamNetworkHarness::NetworkOf::kInstance};
  MThread& instance = *harness.instance;
  esq::Network& network = *harness.network;
  testsupport::StreamQueryHarness queries{"benchJoin"};
  esq::StreamQueryDefinition definition = queries.definition(2);
  ZavuvivivuActionNested* key = nullptr;
  testsupport::ActionRunner runner;
  const std::vector<int64_t> items = values();
};

// One input's window of records, oldest first; a record that left is
// made again in its place, as a window takes its records from the pile.
struct Ring {
  std::vector<Expiry> slots = std::vector<Expiry>(static_cast<size_t>(kWindow));
  size_t next = 0;
  size_t held = 0;
};

void BM_Ours_EquiJoinRetain1000(benchmark::State& state) {
  Setup setup;
  esq::Owner::Ref owner(new esq::QueryImpl<esq::JoinedQuery>(
      esq::create::spec::JoinSpec{&setup.instance, nullptr, nullptr, nullptr, &setup.definition, {}}));
  esq::Params params{esq::Params::Spec(setup.definition)};
  testsupport::RecordingWriter writers[2];
  Flow* in[2];
  for (int i = 0; i < 2; ++i) {
    in[i] = Flow::make(setup.instance, nullptr);
    writers[i].attach(*in[i]);
  }
  Flow* out = Flow::make(setup.instance, nullptr);
  uint64_t index = 0;
  esq::create::spec::TwoInOneOut record{&setup.instance, &owner, &index, setup.network.ordinalCounter(), &params,
                                        in[0], in[1], out};
  new esq::Equi::Join(record);
  auto counter = std::make_unique<Counter>(setup.network, *out);
  Ring rings[2];
  for (auto _ : state) {
    for (int pass = 0; pass < kPasses; ++pass) {
      {
        Flow::NodeToFlow::Writer lots[2] = {{writers[0], setup.network}, {writers[1], setup.network}};
        for (int k = 0; k < kPass; ++k) {
          Ring& ring = rings[k % 2];
          Expiry* slot = &ring.slots[ring.next];
          if (ring.held == kWindow) {
            slot->reallyExpire(setup.network, nullptr);
            slot->~Expiry();
            new (slot) Expiry();
          }
          ring.held = std::min<size_t>(ring.held + 1, kWindow);
          ring.next = (ring.next + 1) % kWindow;
          lots[k % 2].append(ZavuvivivuValue::fromInt(setup.items[static_cast<size_t>(pass) * kPass + k]),
                             slot);
        }
      }
      setup.network.run(setup.instance, NAN);
    }
  }
  benchmark::DoNotOptimize(counter->count);
  state.SetItemsProcessed(state.iterations() * kPass * kPasses);
  counter.reset();
}

void BM_Baseline_MultimapJoinRetain1000(benchmark::State& state) {
  Setup setup;
  esq::Params params{esq::Params::Spec(setup.definition)};
  esq::Params::Storage* storage = params.storage();
  const uint64_t slot = setup.key->paramCount - 1;
  using Held = std::multimap<int64_t, Lot::Item>;
  struct Side {
    Held held;
    std::vector<Held::iterator> ring{static_cast<size_t>(kWindow)};
    size_t next = 0;
    size_t count = 0;
  };
  Side sides[2];
  std::vector<Lot::Item> output;
  uint64_t pairs = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < kPasses; ++pass) {
      output.clear();
      for (int k = 0; k < kPass; ++k) {
        const bool left = k % 2 == 0;
        Side& own = sides[left ? 0 : 1];
        Side& other = sides[left ? 1 : 0];
        if (own.count == kWindow) own.held.erase(own.ring[own.next]);
        const Lot::Item item{ZavuvivivuValue::fromInt(setup.items[static_cast<size_t>(pass) * kPass + k]), nullptr};
        storage->values()[slot] = item.value;
        const int64_t key = setup.instance.evaluate(setup.key, storage->values()).value().i;
        own.ring[own.next] = own.held.emplace(key, item);
        own.next = (own.next + 1) % kWindow;
        own.count = std::min<size_t>(own.count + 1, kWindow);
        for (auto [at, end] = other.held.equal_range(key); at != end; ++at) {
          output.push_back(left ? item : at->second);
          output.push_back(left ? at->second : item);
        }
      }
      pairs += output.size() / 2;
    }
  }
  benchmark::DoNotOptimize(pairs);
  state.SetItemsProcessed(state.iterations() * kPass * kPasses);
}

#define VQ_JOIN_BENCH(name) \
  BENCHMARK(name)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()
VQ_JOIN_BENCH(BM_Ours_EquiJoinRetain1000);
VQ_JOIN_BENCH(BM_Baseline_MultimapJoinRetain1000);

}  // namespace

BENCHMARK_MAIN();
