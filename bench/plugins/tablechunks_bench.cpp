// The table plug-in's chunks against the table operations they forward to,
// in the same run: a row chunk's getInteger, setInteger and commit on
// existing rows against reading, writing and committing through a
// Table::Iterator and RowPtr::write directly; an iterator chunk fetching
// 1,000 keys at a time over 1,000,000 rows against Table::readAllRowsWithId;
// and memstore_copier<RowChunk> (with the copy's deletion) against copying
// a Table::Iterator and two RowPtrs. The host is the quiet stand-in, so
// the chunks' calls into the engine (unique ids, blocking notices) cost
// what a plain function call does.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "IteratorChunk.h"
#include "QuietTable.h"
#include "MemStorePersistentChunk.h"
#include "ObjectCreator.h"
#include "RecordVaultPlugin.h"
#include "RowChunk.h"
#include "Schema.h"
#include "StandInPluginHost.h"
#include "Store.h"
#include "Table.h"
#include "connectivity/get.h"

namespace sp = com::veloq::storage_plugin;
using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::get;

namespace {

// The rows edited by the row benchmarks, each by its own chunk or iterator.
constexpr long kEdited = 1000;

// A table of rows keyed "key_<i>" on a quiet host, and the keys edited.
struct ChunkFixture : sp::benchsupport::QuietTable {
  explicit ChunkFixture(long rows) : QuietTable(rows, [](long i) { return "key_" + std::to_string(i); }) {}

  const char* key(long i) const { return keys[static_cast<size_t>(i)].c_str(); }

  std::vector<std::string> keys = [] {
    std::vector<std::string> made;
    for (long i = 0; i < kEdited; ++i) made.push_back("key_" + std::to_string(i * 97));
    return made;
  }();
};

void BM_RowChunk_GetSetCommit(benchmark::State& state) {
  ChunkFixture f(100000);
  std::vector<std::unique_ptr<sp::RowChunk>> chunks;
  for (long i = 0; i < kEdited; ++i)
    chunks.push_back(std::make_unique<sp::RowChunk>(sp::RecordVaultPlugin::zavuvivivu, f.table->find(f.key(i))));
  size_t i = 0;
  for (auto _ : state) {
    sp::RowChunk& chunk = *chunks[i++ % kEdited];
    long n = get<long>(chunk.getInteger("n"));
    chunk.setInteger("n", data_t(n + 1));
    chunk.commit(0.0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RowChunk_GetSetCommit)->Iterations(1000000);

void BM_TableIterator_GetSetCommit(benchmark::State& state) {
  ChunkFixture f(100000);
  std::vector<sp::Table::Iterator> positions;
  std::vector<sp::RowPtr> expected;
  for (long i = 0; i < kEdited; ++i) {
    positions.push_back(f.table->find(f.key(i)));
    expected.push_back(positions.back().getRowPtr());
  }
  size_t i = 0;
  for (auto _ : state) {
    size_t at = i++ % kEdited;
    sp::RowPtr working = expected[at];
    long n = working->operator[](1).integer;
    working.write()[1].integer = n + 1;
    if (!positions[at].commitImpl(&expected[at], working, 0.0, sp::IgnoreCurrentRow{})) state.SkipWithError("lost");
    expected[at] = std::move(working);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableIterator_GetSetCommit)->Iterations(1000000);

constexpr long kWalked = 1000000;

void BM_IteratorChunk_GetKeys1000(benchmark::State& state) {
  ChunkFixture f(kWalked);
  for (auto _ : state) {
    sp::IteratorChunk walk(sp::RecordVaultPlugin::zavuvivivu, f.table->firstPresent());
    long seen = 0;
    while (!walk.done()) seen += static_cast<long>(walk.getKeys(1000).size());
    if (seen != kWalked) state.SkipWithError("short walk");
  }
  state.SetItemsProcessed(state.iterations() * kWalked);
}
BENCHMARK(BM_IteratorChunk_GetKeys1000)->Unit(benchmark::kMillisecond);

void BM_Table_ReadAllRowsWithId(benchmark::State& state) {
  ChunkFixture f(kWalked);
  for (auto _ : state) {
    std::vector<std::pair<sp::RowPtr, int64_t>> rows;
    f.table->readAllRowsWithId(rows);
    if (static_cast<long>(rows.size()) != kWalked) state.SkipWithError("short walk");
  }
  state.SetItemsProcessed(state.iterations() * kWalked);
}
BENCHMARK(BM_Table_ReadAllRowsWithId)->Unit(benchmark::kMillisecond);

void BM_MemstoreCopier_RowChunk(benchmark::State& state) {
  ChunkFixture f(1000);
  sp::RowChunk chunk(sp::RecordVaultPlugin::zavuvivivu, f.table->find(f.key(1)));
  chunk.setInteger("n", data_t(1L));  // working and expected rows differ
  void* source = static_cast<sp::BaseZizuzuRizirChunk*>(&chunk);
  for (auto _ : state) {
    void* copy = sp::memstore_copier<sp::RowChunk>(source);
    benchmark::DoNotOptimize(copy);
    sp::memstore_deleter<sp::RowChunk>(copy);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemstoreCopier_RowChunk)->Iterations(1000000);

void BM_CopyIteratorAndRows(benchmark::State& state) {
  ChunkFixture f(1000);
  sp::Table::Iterator position = f.table->find(f.key(1));
  sp::RowPtr expected = position.getRowPtr();
  sp::RowPtr working = expected;
  working.write()[1].integer = 1;
  for (auto _ : state) {
    auto copy = std::make_unique<std::pair<sp::Table::Iterator, std::pair<sp::RowPtr, sp::RowPtr>>>(
        position, std::make_pair(expected, working));
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyIteratorAndRows)->Iterations(1000000);

}  // namespace

BENCHMARK_MAIN();
