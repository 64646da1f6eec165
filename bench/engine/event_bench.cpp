// Making and releasing event values: ZavuvivivuEvent::factory (fields set to
// their defaults) and the release of the last executor reference, for event
// types of 4, 8, 16 and 17 integer fields, against new and delete of a
// zeroed struct of the same size (the event's block, with its separate field
// array for 17 fields). The benchmark thread has a pool cache, as the
// engine's context threads do.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "platform/ObjectPool.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"

namespace {

using namespace com::veloq::zavuvivivu;
using com::veloq::PTCacheGetter;
using com::veloq::PTCacheList;

// Gives the benchmark thread its own pool cache.
class ThreadCacheGetter : public PTCacheGetter {
 public:
  PTCacheList* getPTCache() override { return current; }
  void setPTCache(PTCacheList* list) override { current = list; }

 private:
  static thread_local PTCacheList* current;
};

thread_local PTCacheList* ThreadCacheGetter::current = nullptr;
ThreadCacheGetter getter;
PTCacheList cache;

ZavuvivivuEventType* typeWith(unsigned fields) {
  static bool initialised = false;
  NameStore::makingBuiltins = false;
  if (!initialised) {
    initialised = true;
    ZavuvivivuType::initialiseTypes();
    PTCacheGetter::getter = &getter;
  }
  NameStore::Locker locked;
  auto* type = new ZavuvivivuEventType("bench.Ints" + std::to_string(fields), NameStore::root);
  for (unsigned i = 0; i < fields; ++i) {
    type->addMember(new ZavuvivivuMember(("f" + std::to_string(i)).c_str(), ZavuvivivuType::integerType));
  }
  type->activate();
  return type;
}

template <unsigned Fields>
void BM_Event_FactoryRelease(benchmark::State& state) {
  static ZavuvivivuEventType* type = typeWith(Fields);
  getter.setPTCache(&cache);
  for (auto _ : state) {
    ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type, ZavuvivivuObjectBase::nullArgs);
    benchmark::DoNotOptimize(e);
    e->decrExecRefCount();
  }
}

// The same bytes: the event's block, plus its separate array above 16
// fields.
template <std::size_t Bytes>
struct Block {
  unsigned char bytes[Bytes];
};

template <unsigned Fields, std::size_t Bytes, std::size_t ArrayBytes>
void BM_Baseline_FactoryRelease(benchmark::State& state) {
  for (auto _ : state) {
    auto* block = new Block<Bytes>{};
    Block<ArrayBytes>* array = ArrayBytes != 0 ? new Block<ArrayBytes>{} : nullptr;
    benchmark::DoNotOptimize(block);
    benchmark::DoNotOptimize(array);
    delete array;
    delete block;
  }
}

constexpr std::size_t kSlot = sizeof(ZavuvivivuValue);

BENCHMARK_TEMPLATE(BM_Event_FactoryRelease, 4);
BENCHMARK_TEMPLATE(BM_Baseline_FactoryRelease, 4, ZavuvivivuEventCoal<4>::kBlockSize, 0);
BENCHMARK_TEMPLATE(BM_Event_FactoryRelease, 8);
BENCHMARK_TEMPLATE(BM_Baseline_FactoryRelease, 8, ZavuvivivuEventCoal<8>::kBlockSize, 0);
BENCHMARK_TEMPLATE(BM_Event_FactoryRelease, 16);
BENCHMARK_TEMPLATE(BM_Baseline_FactoryRelease, 16, ZavuvivivuEventCoal<16>::kBlockSize, 0);
BENCHMARK_TEMPLATE(BM_Event_FactoryRelease, 17);
BENCHMARK_TEMPLATE(BM_Baseline_FactoryRelease, 17, sizeof(ZavuvivivuEventD), 17 * kSlot);

}  // namespace

BENCHMARK_MAIN();
