// The persistent first state against what its work costs without it.
//
// Snapshot: 1,000 persistent first(integer) states of 10 items, every
// position changed, written by their persistImpl (the object row and 10
// item rows each); baseline 10,000 Table<StreamsItemHeader>::updateRow
// calls with the same cells.
// Add and remove: 1,000,000 add/remove pairs through a 1,000-item window
// on a persistent state (each change recorded by update) against the plain
// state.
// Recovery: 1,000 states of 100 items rebuilt from the store (the object
// rows, then each state's items) against reading the same rows of both
// tables through the store alone.
// The queued rows are committed outside the timed parts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "aggregates/PersistableFirstLastInstance.h"
#include "aggregates/TraverseType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/NameStore.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;
namespace esq = vqz::esq;
using vqz::MThread;
using vqz::ZavuvivivuValue;
using First = esq::FirstLastInstance<false, esq::details::forwards, esq::traits::IntegerTraits>;
using PersistentFirst = esq::PersistableFirstLastInstance<false, esq::details::forwards, esq::traits::IntegerTraits>;
using FirstType = esq::TraverseType<false, esq::details::forwards, esq::traits::IntegerTraits>;

constexpr int kStates = 1000;
constexpr int kChanged = 10;
constexpr int kRecoveredItems = 100;
constexpr int64_t kWindow = 1000;
constexpr int64_t kPairs = 1000000;

FirstType* firstType() {
  vqz::testsupport::initialiseTypesOnce();
  auto* family = dynamic_cast<vqz::NamedParent*>(vqz::NameStore::lookup("com.veloq.aggregates.first", false));
  return family == nullptr ? nullptr : dynamic_cast<FirstType*>(family->getChild("(integer)[bounded]"));
}

// A store with first(integer)'s tables open, and a persistent instance.
struct Store {
  Store() {
    type->initPersistenceSchema();
    persistence.snapshotAndCommit();  // the tables made
    owner->setObjId(vqz::Context::nextObjId.fetch_add(1));
  }
  ~Store() {
    owner.reset();
    type->table.reset();
    type->itemTable.reset();
  }
  // A new state of owner holding items 1..n.
  First* state(int n) {
    ZavuvivivuValue v;
    type->initialise(v, MThread::getCorrObjConsArgs(owner.get()));
    auto* s = static_cast<First*>(v.o);
    for (int i = 1; i <= n; ++i) {
      ZavuvivivuValue args[1] = {ZavuvivivuValue::fromInt(i)};
      First::add(s, owner.get(), args);
    }
    return s;
  }

  vqz::testsupport::TemporaryPersistence persistence;
  FirstType* type = firstType();
  std::unique_ptr<MThread> owner = std::make_unique<MThread>(nullptr, nullptr, true);
};

// --- snapshot ---

void BM_FirstLast_Snapshot(benchmark::State& state) {
  Store store;
  std::vector<PersistentFirst*> states;
  for (int i = 0; i < kStates; ++i) states.push_back(static_cast<PersistentFirst*>(store.state(kChanged)));
  for (auto _ : state) {
    state.PauseTiming();
    for (PersistentFirst* s : states) {
      for (int64_t p = 1; p <= kChanged; ++p) s->dirtyPositions.insert(p);
    }
    state.ResumeTiming();
    for (PersistentFirst* s : states) s->persistImpl();
    state.PauseTiming();
    store.persistence.snapshotAndCommit();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kStates * kChanged);
}

void BM_ItemTable_UpdateRow(benchmark::State& state) {
  Store store;
  vqz::persistence::Table<vqz::persistence::StreamsItemHeader>& table = *store.type->itemTable;
  for (auto _ : state) {
    for (int s = 0; s < kStates; ++s) {
      for (int64_t p = 1; p <= kChanged; ++p) {
        vqz::persistence::StreamsItemHeader key(static_cast<uint64_t>(s + 1), static_cast<uint64_t>(p));
        vqz::persistence::TypedValuesImpl<8, 1> cells(table.getSchema().userTypes());
        cells.setValue(0, vqz::persistence::INTEGER, ZavuvivivuValue::fromInt(p));
        table.updateRow(key, std::move(cells));
      }
    }
    state.PauseTiming();
    store.persistence.snapshotAndCommit();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kStates * kChanged);
}

BENCHMARK(BM_FirstLast_Snapshot)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemTable_UpdateRow)->Iterations(30)->Unit(benchmark::kMillisecond);

// --- add and remove ---

void addRemove(benchmark::State& state, bool persistent) {
  std::unique_ptr<Store> store = persistent ? std::make_unique<Store>() : nullptr;
  MThread plainOwner(nullptr, nullptr, false);
  MThread* owner = persistent ? store->owner.get() : &plainOwner;
  FirstType* type = firstType();
  for (auto _ : state) {
    ZavuvivivuValue v;
    type->initialise(v, MThread::getCorrObjConsArgs(owner));
    auto* s = static_cast<First*>(v.o);
    ZavuvivivuValue args[2];
    for (int64_t i = 1; i <= kWindow; ++i) {
      args[0] = ZavuvivivuValue::fromInt(i);
      First::add(s, owner, args);
    }
    for (int64_t i = 1; i <= kPairs; ++i) {
      args[1] = ZavuvivivuValue::fromInt(i);
      First::remove(s, owner, args);
      args[0] = ZavuvivivuValue::fromInt(i + kWindow);
      benchmark::DoNotOptimize(First::add(s, owner, args));
    }
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_PersistentFirst_AddRemove(benchmark::State& state) { addRemove(state, true); }
void BM_PlainFirst_AddRemove(benchmark::State& state) { addRemove(state, false); }
BENCHMARK(BM_PersistentFirst_AddRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFirst_AddRemove)->Unit(benchmark::kMillisecond);

// --- recovery ---

// A store holding the rows of 1,000 states of 100 items of one instance.
struct WrittenStates : Store {
  WrittenStates() {
    for (int i = 0; i < kStates; ++i) store.push_back(state(kRecoveredItems));
    for (First* s : store) static_cast<PersistentFirst*>(s)->persistImpl();
    persistence.snapshotAndCommit();
    instanceId = owner->getObjId();
  }
  std::vector<First*> store;
  uint64_t instanceId = 0;
};

void BM_FirstLast_Recovery(benchmark::State& state) {
  WrittenStates written;
  vqz::persistence::PersistInterface* front = vqz::persistence::PersistInterface::singleton;
  // The rebuilt states stay until the end: their death would remove the
  // rows that the next iteration reads.
  std::vector<std::unique_ptr<MThread>> restarted;
  for (auto _ : state) {
    auto& instance = restarted.emplace_back(std::make_unique<MThread>(nullptr, nullptr, true));
    instance->setObjId(written.instanceId);
    front->setState(vqz::persistence::PersistInterface::RECOVERING);
    {
      vqz::MThreadRecoverer recoverer;
      recoverer.addInstance(written.instanceId, instance.get());
      written.type->recoverObjectsImpl(recoverer);
      recoverer.phase2Objects();
      state.PauseTiming();
    }
    front->setState(vqz::persistence::PersistInterface::RUNNING);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kStates * kRecoveredItems);
}

void BM_Store_ReadRows(benchmark::State& state) {
  WrittenStates written;
  for (auto _ : state) {
    auto objects = written.type->table->readAllRows();
    auto items = written.type->itemTable->readAllRows();
    benchmark::DoNotOptimize(objects);
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(state.iterations() * kStates * kRecoveredItems);
}

BENCHMARK(BM_FirstLast_Recovery)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store_ReadRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
