// Recovery of stored code sources: CodeSource::recoverAll over 2,000 stored
// sources with 10 manifest rows each (the test-support in-memory store, no
// tree walkers linked, so each source's recompilation is its parse),
// against a hand-written pass over the same rows that groups the manifest
// by uid in a std::unordered_map and builds each restricted source with its
// names.
//
// Figure to quote: BM_CodeSource_RecoverAll / BM_HandWritten_GroupManifest
// (goal 2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "types/CodeSource.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/Table.h"
#include "runtime/UidHeader.h"
#include "testsupport/TemporaryPersistence.h"

namespace {

using com::veloq::zavuvivivu::CodeSource;
using com::veloq::zavuvivivu::Executor;
using com::veloq::zavuvivivu::MThreadRecoverer;
using com::veloq::zavuvivivu::ZavuvivivuImplementation;
namespace persistence = com::veloq::zavuvivivu::persistence;

constexpr uint32_t kSources = 2000;
constexpr uint32_t kNamesPerSource = 10;

// The store with the rows an earlier run left: kSources text sources, each
// with kNamesPerSource manifest rows. Made once, for both benchmarks.
com::veloq::zavuvivivu::testsupport::TemporaryPersistence& storedRun() {
  static auto* store = [] {
    auto* made = new com::veloq::zavuvivivu::testsupport::TemporaryPersistence();
    CodeSource::initPersistenceSchema();
    const std::string text = "// stored source";
    for (uint32_t uid = 1; uid <= kSources; ++uid) {
      persistence::TypedValuesImpl<8, 1> cells(CodeSource::contentsTable->getSchema().userTypes());
      cells.checkSize(3);
      const std::string filename = "source" + std::to_string(uid) + ".mon";
      cells.setValue(0, persistence::STRING, persistence::cellOfText(filename.c_str()));
      cells.setValue(1, persistence::STRING, persistence::cellOfText("VUZEZEZOVUVER"));
      persistence::Blob blob{reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), text.size()};
      cells.setBlob(2, &blob);
      persistence::CodeSourceUIDHeader key(uid);
      CodeSource::contentsTable->updateRow(key, std::move(cells));
      for (uint32_t n = 0; n < kNamesPerSource; ++n) {
        persistence::TypedValuesImpl<8, 1> owner(CodeSource::manifestTable->getSchema().userTypes());
        owner.checkSize(1);
        owner.setValue(0, persistence::INTEGER, persistence::cellOf(static_cast<int64_t>(uid)));
        persistence::CodeSourceManifestHeader name("pkg" + std::to_string(uid) + ".Type" + std::to_string(n));
        CodeSource::manifestTable->updateRow(name, std::move(owner));
      }
    }
    made->snapshotAndCommit();
    return made;
  }();
  return *store;
}

// Drops what a pass queued (the deletion of the rows of the sources it let
// go), leaving the stored rows as they were.
void forgetQueuedChanges(com::veloq::zavuvivivu::testsupport::TemporaryPersistence& store) {
  store.discardQueuedChanges();
}

void BM_CodeSource_RecoverAll(benchmark::State& state) {
  auto& store = storedRun();
  for (auto _ : state) {
    MThreadRecoverer recoverer;
    ZavuvivivuImplementation::_recoveryState = &recoverer;
    vqtl::Vector<Executor*> executors = CodeSource::recoverAll();
    benchmark::DoNotOptimize(executors.count());
    state.PauseTiming();
    ZavuvivivuImplementation::_recoveryState = nullptr;
    forgetQueuedChanges(store);
    state.ResumeTiming();
  }
  state.counters["sources"] = kSources;
}
BENCHMARK(BM_CodeSource_RecoverAll)->Unit(benchmark::kMillisecond);

void BM_HandWritten_GroupManifest(benchmark::State& state) {
  auto& store = storedRun();
  CodeSource::initPersistenceSchema();
  for (auto _ : state) {
    std::unordered_map<uint32_t, CodeSource::Manifest> names;
    for (const auto& row : CodeSource::manifestTable->readAllRows()) {
      names[static_cast<uint32_t>(row[1].i)].add(row[0].s);
    }
    std::vector<CodeSource::Ref> sources;
    for (const auto& row : CodeSource::contentsTable->readAllRows()) {
      const std::string text(reinterpret_cast<const char*>(row[3].blob->data), row[3].blob->length);
      sources.emplace_back(
          new CodeSource(CodeSource::VUZEZEZOVUVER, row[1].s, text, names[static_cast<uint32_t>(row[0].i)]));
    }
    benchmark::DoNotOptimize(sources.data());
    state.PauseTiming();
    sources.clear();
    forgetQueuedChanges(store);
    state.ResumeTiming();
  }
  state.counters["sources"] = kSources;
}
BENCHMARK(BM_HandWritten_GroupManifest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
