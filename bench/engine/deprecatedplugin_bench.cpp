// Plug-ins of the older C++ interface: their method calls and the element
// arrays of their sequence values.
//
// - The (integer, integer) -> integer method add of the older interface's
//   test library, called as the interpreter calls a method
//   (CMPluginMethod::methodImplementation), against the C interface's
//   method of the same body (CMPluginMethodC, the C test library's add).
//   Goal: within 1.2x.
// - integerSequenceElements and its release over an unchanged sequence of
//   kElements integers (so that the release compares every element and
//   writes none back), against copying the slots into a
//   std::vector<int64_t> and comparing them back. Items are elements.
//   Goal: within 2x.
//
// The plug-ins are the tests' libraries, opened by path so that the import
// by name finds them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "plugins/PluginContext.h"
#include "plugins/PluginType.h"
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

constexpr uint32_t kElements = 100000;

// The plug-in type of the library at path, imported as name once.
ZavuvivivuPluginType* imported(const char* path, const char* name) {
  NameStore::makingBuiltins = false;
  if (!ZavuvivivuType::typesInitialised()) ZavuvivivuType::initialiseTypes();
  void* library = nullptr;  // kept for the run
  vq_free(vq_loadLibraryUTF8(&library, path));
  NameStore::Locker locked;
  return ZavuvivivuPluginType::get(name, nullptr);
}

ZavuvivivuPluginType* deprecatedType() {
  static ZavuvivivuPluginType* type = imported(VQ_BENCH_DEPRECATED_PLUGIN, "vqtestold_calls");
  return type;
}

ZavuvivivuPluginType* cType() {
  static ZavuvivivuPluginType* type = imported(VQ_BENCH_C_PLUGIN, "vqtestcplugin");
  return type;
}

void callAdd(benchmark::State& state, ZavuvivivuPluginType* type) {
  auto* add = dynamic_cast<ZavuvivivuMethod*>(type->getRoutine("add"));
  if (add == nullptr) {
    state.SkipWithError("no method add");
    return;
  }
  ZavuvivivuValue args[2];
  int64_t sum = 0;
  for (auto _ : state) {
    args[0] = ZavuvivivuValue::fromInt(sum & 0xFF);
    args[1] = ZavuvivivuValue::fromInt(1);
    sum += add->methodImplementation(nullptr, args).second.i;
    benchmark::DoNotOptimize(sum);
  }
}

void BM_DeprecatedPluginMethod_IntegerCall(benchmark::State& state) { callAdd(state, deprecatedType()); }
BENCHMARK(BM_DeprecatedPluginMethod_IntegerCall)->Iterations(1000000);

void BM_CPluginMethod_IntegerCall(benchmark::State& state) { callAdd(state, cType()); }
BENCHMARK(BM_CPluginMethod_IntegerCall)->Iterations(1000000);

void BM_PluginType_UnchangedIntegerElements(benchmark::State& state) {
  ZavuvivivuPluginType* type = deprecatedType();
  ZavuvivivuType* sequenceType;
  {
    NameStore::Locker locked;
    sequenceType = lookupType("sequence<integer>", type);
  }
  ZavuvivivuSequence* sequence =
      ZavuvivivuSequence::factory(sequenceType->getSequenceType(), ZavuvivivuObjectBase::nullArgs, kElements, true);
  ZavuvivivuValue slot = ZavuvivivuValue::fromObject(sequence);
  PluginContext context(nullptr, com::veloq::IntrusivePtr<SchedulableQueue>(), type, nullptr);
  PluginType value(&slot, context, sequenceType);
  for (auto _ : state) {
    benchmark::DoNotOptimize(value.integerSequenceElements(0, PluginType::kRestOfSequence));
    value.releaseIntegerSequenceElements();
  }
  state.SetItemsProcessed(state.iterations() * kElements);
  sequence->del(nullptr);
}
BENCHMARK(BM_PluginType_UnchangedIntegerElements);

void BM_VectorCopy_UnchangedIntegerElements(benchmark::State& state) {
  std::vector<int64_t> source(kElements, 0);
  for (auto _ : state) {
    std::vector<int64_t> copy(source);
    benchmark::DoNotOptimize(copy.data());
    uint64_t changed = 0;
    for (uint32_t i = 0; i < kElements; ++i) changed += copy[i] != source[i];
    benchmark::DoNotOptimize(changed);
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_VectorCopy_UnchangedIntegerElements);

}  // namespace

BENCHMARK_MAIN();
