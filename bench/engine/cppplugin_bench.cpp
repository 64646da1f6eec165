// Calls into C++-interface ROZ plug-ins and the host services they use.
//
// - A plug-in method integer -> integer (CMPluginMethodNew: the arguments to
//   connectivity values, the call scope, the library's call entry, the
//   result parsed back) against the built-in integer method abs of the same
//   signature, both called as the interpreter calls a method
//   (methodImplementation with the argument slots).
// - A plug-in method of two strings whose signature ends in "@" (borrowed
//   texts) against the same method without it (owned copies).
// - getUniqueID on 4 threads against std::atomic<uint64_t>::fetch_add on 4
//   threads.
//
// The plug-in is the tests' hand-written library, opened by path.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "plugins/CMPluginMethodNew.h"
#include "plugins/ZavuvivivuEPLPluginBinding.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {
namespace {

class BenchPluginType : public ZavuvivivuPluginType {
 public:
  BenchPluginType() : ZavuvivivuPluginType("benchcpp", true) {}
};

// The plug-in bound once for the whole run.
struct BoundPlugin {
  BoundPlugin() {
    NameStore::makingBuiltins = false;
    if (!ZavuvivivuType::typesInitialised()) ZavuvivivuType::initialiseTypes();
    void* library = nullptr;
    vq_free(vq_loadLibraryUTF8(&library, VQ_BENCH_CPP_PLUGIN));
    void* reset = nullptr;  // the library's settings: version 4, its methods
    vq_free(vq_findLibrarySymbol(&reset, library, "testcppplugin_reset"));
    reinterpret_cast<void (*)()>(reset)();
    NameStore::Locker locked;
    type = new BenchPluginType();
    binding = std::make_unique<ZavuvivivuEPLPluginBinding>(type, library, "benchcpp");
  }
  ZavuvivivuMethod* method(const char* name) { return dynamic_cast<ZavuvivivuMethod*>(type->getRoutine(name)); }

  BenchPluginType* type;
  std::unique_ptr<ZavuvivivuEPLPluginBinding> binding;
};

BoundPlugin& plugin() {
  static BoundPlugin* bound = new BoundPlugin();  // lives for the run
  return *bound;
}

void runIntegerMethod(benchmark::State& state, ZavuvivivuMethod* method) {
  ZavuvivivuValue args[1];
  int64_t sum = 0;
  for (auto _ : state) {
    args[0] = ZavuvivivuValue::fromInt(-sum);
    sum += method->methodImplementation(nullptr, args).second.i & 1;
    benchmark::DoNotOptimize(sum);
  }
}

void BM_CppPluginMethod_IntegerCall(benchmark::State& state) { runIntegerMethod(state, plugin().method("inc")); }
BENCHMARK(BM_CppPluginMethod_IntegerCall);

void BM_BuiltinMethod_IntegerCall(benchmark::State& state) {
  plugin();
  runIntegerMethod(state, dynamic_cast<ZavuvivivuMethod*>(ZavuvivivuType::integerType->getRoutine("abs")));
}
BENCHMARK(BM_BuiltinMethod_IntegerCall);

void runStringMethod(benchmark::State& state, const char* name) {
  ZavuvivivuMethod* method = plugin().method(name);
  ZavuvivivuString* first =
      ZavuvivivuString::create("a string argument of some length", ZavuvivivuObjectBase::nullArgs, false);
  ZavuvivivuString* second = ZavuvivivuString::create("and another one", ZavuvivivuObjectBase::nullArgs, false);
  ZavuvivivuValue args[2] = {ZavuvivivuValue::fromObject(first), ZavuvivivuValue::fromObject(second)};
  for (auto _ : state) benchmark::DoNotOptimize(method->methodImplementation(nullptr, args).second.i);
  ZavuvivivuString::release(first);
  ZavuvivivuString::release(second);
}

void BM_CppPluginMethod_BorrowedStrings(benchmark::State& state) { runStringMethod(state, "lengthsBorrowed"); }
BENCHMARK(BM_CppPluginMethod_BorrowedStrings);

void BM_CppPluginMethod_OwnedStrings(benchmark::State& state) { runStringMethod(state, "lengths"); }
BENCHMARK(BM_CppPluginMethod_OwnedStrings);

void BM_CppPluginHost_GetUniqueID(benchmark::State& state) {
  ZavuvivivuEPLPluginBinding* binding = plugin().binding.get();
  for (auto _ : state) benchmark::DoNotOptimize(binding->getUniqueID());
}
BENCHMARK(BM_CppPluginHost_GetUniqueID)->Threads(4)->UseRealTime();

std::atomic<uint64_t> baselineCounter{1};

void BM_AtomicFetchAdd_GetUniqueID(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(baselineCounter.fetch_add(1));
}
BENCHMARK(BM_AtomicFetchAdd_GetUniqueID)->Threads(4)->UseRealTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
