// Calls into C-interface ROZ plug-ins and the host functions they use.
//
// - An ROZ loop of kCalls calls of the non-blocking C plug-in method
//   inc(integer) -> integer against the same loop calling the built-in
//   integer method abs() (integer -> integer), on the interpreter and as
//   native code, entered as the scheduler enters an action and timed by the
//   worker's CPU time. Items are calls. Goal: within 3x.
// - pluginType_getIntegerSequenceElements plus its release over a sequence
//   argument of kElements integers, every element incremented in between
//   (so that the release writes each back), against copying a
//   std::vector<int64_t> out, incrementing and copying it back. Items are
//   elements. Goal: within 1.5x.
// - One C method (inc) called directly (methodImplementation, as a context
//   calls it) on 1 and on 4 threads at once. Items per second compare the
//   rates. Goal: 4 threads at least 3.5x one thread's rate.
//
// The plug-in is the tests' hand-written C library, opened by path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "InterpreterWorkloads.h"
#include "LiveMonitor.h"
#include "plugins/PluginCFunctions.h"
#include "plugins/PluginType.h"
#include "plugins/TrackingStructure.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuType.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace {

using namespace com::veloq::zavuvivivu;
using benchsupport::measure;
using benchsupport::timedOnThisThread;

constexpr int64_t kCalls = 100000;
constexpr uint32_t kElements = 10000;

// The library, opened by path once so that the import by name finds it.
void openLibrary() {
  static const bool opened = [] {
    void* library = nullptr;
    vq_free(vq_loadLibraryUTF8(&library, VQ_BENCH_C_PLUGIN));
    return library != nullptr;
  }();
  (void)opened;
}

// --- an ROZ loop calling a method ---

const char* const kSource =
    "event Never { }\n"
    "monitor Bench {\n"
    "  import \"vqtestcplugin\" as p;\n"
    "  action plugin(integer n) returns integer {\n"
    "    integer i := 0; integer t := 0;\n"
    "    while i < n { t := t + p.inc(i); i := i + 1; }\n"
    "    return t;\n"
    "  }\n"
    "  action builtin(integer n) returns integer {\n"
    "    integer i := 0; integer t := 0;\n"
    "    while i < n { t := t + i.abs(); i := i + 1; }\n"
    "    return t;\n"
    "  }\n"
    "  action onload() { on all Never() { } }\n"
    "}\n";

void runLoop(benchmark::State& state, const char* action, bool native, int64_t expected) {
  openLibrary();
  benchsupport::LiveMonitor bench(state, kSource, "Bench", action, native);
  if (bench.action() == nullptr) return;
  measure(state, kCalls, expected, [&](double& cpu) { return bench.evaluate(kCalls, cpu); });
}

constexpr int64_t kIncSum = kCalls * (kCalls + 1) / 2;
constexpr int64_t kAbsSum = kCalls * (kCalls - 1) / 2;

void BM_CPluginMethod_ROZLoop(benchmark::State& state) { runLoop(state, "plugin", false, kIncSum); }
BENCHMARK(BM_CPluginMethod_ROZLoop)->UseManualTime();

void BM_BuiltinMethod_ROZLoop(benchmark::State& state) { runLoop(state, "builtin", false, kAbsSum); }
BENCHMARK(BM_BuiltinMethod_ROZLoop)->UseManualTime();

void BM_CPluginMethod_NativeROZLoop(benchmark::State& state) { runLoop(state, "plugin", true, kIncSum); }
BENCHMARK(BM_CPluginMethod_NativeROZLoop)->UseManualTime();

void BM_BuiltinMethod_NativeROZLoop(benchmark::State& state) { runLoop(state, "builtin", true, kAbsSum); }
BENCHMARK(BM_BuiltinMethod_NativeROZLoop)->UseManualTime();

// --- the plug-in type, loaded once for the direct calls ---

ZavuvivivuPluginType* pluginType() {
  static ZavuvivivuPluginType* type = [] {
    openLibrary();
    NameStore::makingBuiltins = false;
    if (!ZavuvivivuType::typesInitialised()) ZavuvivivuType::initialiseTypes();
    NameStore::Locker locked;
    return ZavuvivivuPluginType::get("vqtestcplugin", nullptr);  // lives for the run
  }();
  return type;
}

// --- the integer element array of a sequence argument ---

void BM_CPluginHost_IntegerElements(benchmark::State& state) {
  ZavuvivivuPluginType* type = pluginType();
  ZavuvivivuType* sequenceType;
  {
    NameStore::Locker locked;
    sequenceType = lookupType("sequence<integer>", type);
  }
  ZavuvivivuSequence* sequence =
      ZavuvivivuSequence::factory(sequenceType->getSequenceType(), ZavuvivivuObjectBase::nullArgs, kElements, true);
  ZavuvivivuValue slot = ZavuvivivuValue::fromObject(sequence);
  TrackingStructure scope(type, nullptr);
  PluginType value(&slot, *scope.context, sequenceType);
  ValueHandle handle(&value);
  for (auto _ : state) {
    int64_t* items = pluginType_Functions.getIntegerSequenceElements(handle.handle(), 0, kElements);
    for (uint32_t i = 0; i < kElements; ++i) ++items[i];
    pluginType_Functions.releaseIntegerSequenceElements(handle.handle());
  }
  if ((*sequence)[kElements - 1].i != static_cast<int64_t>(state.iterations()))
    state.SkipWithError("the elements were not written back");
  state.SetItemsProcessed(state.iterations() * kElements);
  sequence->del(nullptr);
}
BENCHMARK(BM_CPluginHost_IntegerElements);

void BM_VectorCopy_IntegerElements(benchmark::State& state) {
  std::vector<int64_t> source(kElements, 0);
  for (auto _ : state) {
    std::vector<int64_t> copy(source);
    for (uint32_t i = 0; i < kElements; ++i) ++copy[i];
    std::copy(copy.begin(), copy.end(), source.begin());
    benchmark::DoNotOptimize(source.data());
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_VectorCopy_IntegerElements);

// --- one method, several threads at once ---

void BM_CPluginMethod_Concurrent(benchmark::State& state) {
  ZavuvivivuMethod* inc = dynamic_cast<ZavuvivivuMethod*>(pluginType()->getRoutine("inc"));
  ZavuvivivuValue args[1];
  int64_t sum = 0;
  for (auto _ : state) {
    args[0] = ZavuvivivuValue::fromInt(sum & 0xFFFF);
    sum += inc->methodImplementation(nullptr, args).second.i;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CPluginMethod_Concurrent)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
