// The unbounded last, countUnique and percentile aggregates against the
// plain containers that do the same work, and the recovery of persistent
// countUnique instances against reading their rows through the store.
//
// Last: "add" of 1M integers through the type's ROZ method against storing
//   them in one slot in a loop.
// CountUnique: a retain-1000 window over 1M strings drawn from 10,000
//   distinct ones (each item's add, then the remove of the item 1000 back)
//   against std::unordered_map<std::string, int64_t> doing the same counts.
// Percentile: percentile(x, 50) after every item of a retain-1000 window of
//   1M floats against std::multiset<double> with std::next to the median.
// Recovery: 1000 persistent countUnique instances of 10 strings each, made
//   again from their rows (the main table, the data table and the
//   dictionaries' tables) against reading those rows alone (readAllRows of
//   the four tables).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/CountUniqueInstance.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/SnapshotStore.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuString.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;
namespace esq = vqz::esq;
using vqz::ZavuvivivuValue;

// The window benchmarks walk items 0 to 999,999 with a window of 1000: the main loop makes
// 1,000,000 adds and 999,000 removes, and a closing loop takes out the last 1000.
constexpr int64_t kItems = 1000000;
constexpr int64_t kWindow = 1000;
constexpr int64_t kDistinct = 10000;

// Looks the family up by its full name, so "last" is sought as com.veloq.aggregates.last, and then
// asks it for the type matching both the argument types and the window kind.
esq::AggregateType* aggregate(const char* family, std::initializer_list<vqz::ZavuvivivuType*> args,
                              esq::AggregateType::WindowKind kind) {
  vqz::testsupport::initialiseTypesOnce();
  vqtl::Vector<vqz::ZavuvivivuType*> types;
  for (vqz::ZavuvivivuType* t : args) types.add(t);
  auto* f = dynamic_cast<esq::AggregateFamily*>(
      vqz::NameStore::lookup(std::string("com.veloq.aggregates.") + family, false));
  return f->get(esq::AggregateType::Sig(types, kind));
}

// An instance of type and its three routines, called as ROZ calls them.
struct Calls {
  // The add, remove and value routines are fetched once here, so the timed loops pay for the calls
  // and not for finding them. Without an owner the instance is made with nullArgs; with one it
  // gets that MThread's constructor arguments, which is how Stored ties its instances to the
  // thread it snapshots.
  explicit Calls(esq::AggregateType* type, vqz::MThread* owner = nullptr)
      : owner(owner),
        add(static_cast<vqz::ZavuvivivuMethod*>(type->getAddRoutine())),
        remove(type->getRemoveRoutine() == nullptr ? nullptr
                                                   : static_cast<vqz::ZavuvivivuMethod*>(type->getRemoveRoutine())),
        value(static_cast<vqz::ZavuvivivuMethod*>(type->getValueRoutine())) {
    type->initialise(slots[0], owner == nullptr ? vqz::ZavuvivivuObjectBase::nullArgs
                                                : vqz::MThread::getCorrObjConsArgs(owner));
  }
  // Lays the arguments out behind the instance, which stays in slot 0. A one-argument aggregate
  // leaves b empty; percentile passes the value as a and the rank as b.
  void call(vqz::ZavuvivivuMethod* m, ZavuvivivuValue a, ZavuvivivuValue b = ZavuvivivuValue()) {
    slots[1] = a;
    slots[2] = b;
    m->methodImplementation(owner, slots);
  }
  // The value routine runs on the same slots, so slots 1 and 2 still hold the arguments of the
  // last call. The result is the second half of the returned pair.
  ZavuvivivuValue result() { return value->methodImplementation(owner, slots).second; }

  vqz::MThread* owner;
  vqz::ZavuvivivuMethod* add;
  // Null when the type has no remove routine. call() does not test for that, so a benchmark that
  // removes must ask for a type that has one.
  vqz::ZavuvivivuMethod* remove;
  vqz::ZavuvivivuMethod* value;
  ZavuvivivuValue slots[3];
};

// --- unbounded last ---

void BM_UnboundedLast_AddThroughMethod(benchmark::State& state) {
  Calls last(aggregate("last", {vqz::ZavuvivivuType::integerType}, esq::AggregateType::unbounded));
  for (auto _ : state) {
    // The instance lives across iterations and is never reset, so from the second iteration on the
    // adds overwrite an earlier value. Reading the result once per million adds keeps the value
    // routine out of the per-item cost.
    for (int64_t i = 0; i < kItems; ++i) last.call(last.add, ZavuvivivuValue::fromInt(i));
    benchmark::DoNotOptimize(last.result());
  }
}

void BM_PlainSlot_Store(benchmark::State& state) {
  ZavuvivivuValue slot;
  for (auto _ : state) {
    for (int64_t i = 0; i < kItems; ++i) {
      slot = ZavuvivivuValue::fromInt(i);
      // Inside the loop, this forces each store to happen; without it the compiler could keep just
      // the last of the million.
      benchmark::DoNotOptimize(slot);
    }
    benchmark::DoNotOptimize(slot);
  }
}

// --- countUnique ---

std::vector<uint32_t> draws(uint32_t distinct) {
  // The fixed seed gives the aggregate and the map the same sequence of strings. The distribution
  // includes both ends, hence distinct - 1: for 10,000 the indices run from 0 to 9999.
  std::mt19937 random(42);
  std::uniform_int_distribution<uint32_t> pick(0, distinct - 1);
  std::vector<uint32_t> out(kItems);
  for (uint32_t& d : out) d = pick(random);
  return out;
}

void BM_CountUnique_Window(benchmark::State& state) {
  Calls counted(aggregate("countUnique", {vqz::ZavuvivivuType::stringType}, esq::AggregateType::either));
  std::vector<ZavuvivivuValue> strings;
  for (int64_t i = 0; i < kDistinct; ++i) {
    // The strings are made before the timed loop, so creating them is not charged to the adds.
    strings.push_back(ZavuvivivuValue::fromObject(
        vqz::ZavuvivivuString::create("symbol-" + std::to_string(i), vqz::ZavuvivivuObjectBase::nullArgs)));
  }
  const std::vector<uint32_t> items = draws(kDistinct);
  for (auto _ : state) {
    for (int64_t i = 0; i < kItems; ++i) {
      counted.call(counted.add, strings[items[i]]);
      // The add comes first, so from i = 1000 the window briefly holds 1001 items before item i -
      // 1000 leaves; at i = 1000 that is item 0.
      if (i >= kWindow) counted.call(counted.remove, strings[items[i - kWindow]]);
    }
    // Takes out items 999,000 to 999,999, so the next iteration starts from an empty window. The
    // result read afterwards is therefore that of an emptied instance.
    for (int64_t i = kItems - kWindow; i < kItems; ++i) counted.call(counted.remove, strings[items[i]]);
    benchmark::DoNotOptimize(counted.result());
  }
}

void BM_UnorderedMap_Window(benchmark::State& state) {
  std::vector<std::string> strings;
  for (int64_t i = 0; i < kDistinct; ++i) strings.push_back("symbol-" + std::to_string(i));
  const std::vector<uint32_t> items = draws(kDistinct);
  std::unordered_map<std::string, int64_t> counts;
  // An entry is erased when its count reaches zero, so that the map's size is the number of
  // distinct strings in the window. A string added twice and removed once stays with count 1. The
  // string must be present, as find() is not checked.
  auto remove = [&counts](const std::string& s) {
    auto it = counts.find(s);
    if (--it->second == 0) counts.erase(it);
  };
  for (auto _ : state) {
    for (int64_t i = 0; i < kItems; ++i) {
      ++counts[strings[items[i]]];
      if (i >= kWindow) remove(strings[items[i - kWindow]]);
    }
    for (int64_t i = kItems - kWindow; i < kItems; ++i) remove(strings[items[i]]);
    benchmark::DoNotOptimize(counts.size());
  }
}

// --- percentile ---

std::vector<double> values() {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> pick(0.0, 1000.0);
  std::vector<double> out(kItems);
  for (double& x : out) x = pick(random);
  return out;
}

void BM_Percentile_MedianOfWindow(benchmark::State& state) {
  Calls ranked(aggregate("percentile", {vqz::ZavuvivivuType::floatType, vqz::ZavuvivivuType::floatType},
                         esq::AggregateType::either));
  const std::vector<double> xs = values();
  const ZavuvivivuValue rank = ZavuvivivuValue::fromFloat(50.0);
  for (auto _ : state) {
    double sum = 0;
    for (int64_t i = 0; i < kItems; ++i) {
      ranked.call(ranked.add, ZavuvivivuValue::fromFloat(xs[i]), rank);
      if (i >= kWindow) ranked.call(ranked.remove, ZavuvivivuValue::fromFloat(xs[i - kWindow]), rank);
      // Reading the median after every item is the point of the measurement; the sum keeps each
      // result in use.
      sum += ranked.result().f;
    }
    for (int64_t i = kItems - kWindow; i < kItems; ++i) {
      ranked.call(ranked.remove, ZavuvivivuValue::fromFloat(xs[i]), rank);
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_Multiset_MedianOfWindow(benchmark::State& state) {
  const std::vector<double> xs = values();
  std::multiset<double> window;
  for (auto _ : state) {
    double sum = 0;
    for (int64_t i = 0; i < kItems; ++i) {
      window.insert(xs[i]);
      // Erasing through the iterator removes one element. Erasing by value would drop every equal
      // number and leave the window short when a value occurs twice.
      if (i >= kWindow) window.erase(window.find(xs[i - kWindow]));
      const auto n = static_cast<long>(window.size());
      // With n = 1000 the offset is 499, so low is the 500th smallest and is averaged with the
      // 501st; with n = 3 it is 1, the middle one. std::next walks the tree node by node, so a
      // full window costs 499 steps per item.
      auto low = std::next(window.begin(), (n - 1) / 2);
      sum += n % 2 == 1 ? *low : (*low + *std::next(low)) * 0.5;
    }
    window.clear();
    benchmark::DoNotOptimize(sum);
  }
}

// --- recovery ---

constexpr int kInstances = 1000;

// 1000 persistent countUnique instances of one monitor instance, written to
// the store.
struct Stored {
  Stored() {
    counted = aggregate("countUnique", {vqz::ZavuvivivuType::stringType}, esq::AggregateType::either);
    dictionary = esq::CountUniqueInstance<esq::traits::StringTraits>::dictionaryType();
    // The dictionary type has tables of its own beside the aggregate's, so both schemas are set up
    // before anything is written.
    dictionary->initPersistenceSchema();
    counted->initPersistenceSchema();
    owner.setObjId(vqz::Context::nextObjId.fetch_add(1));
    const vqz::CorrObjBaseConstructorArgs args = vqz::MThread::getCorrObjConsArgs(&owner);
    for (int i = 0; i < kInstances; ++i) {
      auto calls = std::make_unique<Calls>(counted, &owner);
      for (int k = 0; k < 10; ++k) {
        // No string is shared between instances: instance 3 holds s30 to s39, and all of them
        // together 10,000 distinct strings.
        calls->call(calls->add, ZavuvivivuValue::fromObject(
                                    vqz::ZavuvivivuString::create("s" + std::to_string(i * 10 + k), args)));
      }
      instances.push_back(std::move(calls));
    }
    // Taken after all the adds, so one snapshot of the owner covers the filled instances.
    store.snapshot({&owner});
  }

  // Members are destroyed in reverse order: the instances go before the owner they point to, and
  // the store goes last.
  vqz::testsupport::SnapshotStore store;
  vqz::MThread owner{nullptr, nullptr, true};
  esq::AggregateType* counted;
  vqz::ZavuvivivuType* dictionary;
  std::vector<std::unique_ptr<Calls>> instances;
};

void BM_CountUnique_Recover(benchmark::State& state) {
  Stored stored;
  auto* dictionaryType = dynamic_cast<vqz::ZavuvivivuTypeDependent*>(stored.dictionary);
  for (auto _ : state) {
    // A fresh MThread takes the stored owner's id and is registered under it, so the recoverer can
    // match that id to this object. Both are local to the loop body, so making and destroying them
    // is timed too.
    vqz::MThread into{nullptr, nullptr, true};
    into.setObjId(stored.owner.getObjId());
    vqz::MThreadRecoverer recoverer;
    recoverer.addInstance(stored.owner.getObjId(), &into);
    // The order matters: the dictionaries and then the countUnique instances are made first, and
    // the later phases run when the objects of both types exist.
    dictionaryType->recoverObjectsImpl(recoverer);
    stored.counted->recoverObjectsImpl(recoverer);
    recoverer.phase2Objects();
    dictionaryType->recoverPhase2(recoverer);
    dictionaryType->recoverPhase3(recoverer);
    benchmark::DoNotOptimize(recoverer.find(1));
  }
}

void BM_Store_ReadRows(benchmark::State& state) {
  Stored stored;
  for (auto _ : state) {
    auto* dictionary = static_cast<vqz::ZavuvivivuDictionaryType*>(stored.dictionary);
    size_t rows = stored.counted->table->readAllRows().size();
    // The cast holds because Stored asked for countUnique over a string; another argument type
    // would need other traits here.
    rows += static_cast<esq::CountUniqueType<esq::traits::StringTraits>*>(stored.counted)->dataTable->readAllRows().size();
    rows += dictionary->objectTable()->readAllRows().size();
    rows += dictionary->contentsTable()->readAllRows().size();
    benchmark::DoNotOptimize(rows);
  }
}

}  // namespace

// The iteration counts are fixed, and equal within each pair, instead of being chosen by the
// library; one iteration is already a million items or 1000 instances.
BENCHMARK(BM_UnboundedLast_AddThroughMethod)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSlot_Store)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountUnique_Window)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap_Window)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Percentile_MedianOfWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Multiset_MedianOfWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountUnique_Recover)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store_ReadRows)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
