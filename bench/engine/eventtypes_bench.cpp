// What a declared event type costs, on a started engine (one per process),
// against its baseline in the same run:
// - EventTypes_Declare1000: injecting 1,000 declarations of
//   `event E<i> { string s; integer i; float f; }` in a package of their
//   own; the counter bytes_per_type is the heap the types keep once the
//   injection has returned (the compilation's own memory is gone by then),
//   divided by 1,000.
// - EventTypes_SourceText1000: the baseline, the same declarations' ROZ text
//   made and kept: bytes_per_type is the text's size per declaration, what
//   a type would cost were it no larger than its source.
// - EventTypes_MemberLookup600: finding each field of a declared type of
//   600 (wildcard) fields by name (getMember), whose lookups were given back what
//   their growth made room for beyond twice their entries. Against the
//   same names in a lookup of the same kind that kept all its growth,
//   EventTypes_MemberLookup600Grown, and in one given back its growth as
//   the type's were, EventTypes_MemberLookup600Fitted: the pair that
//   compares the two capacities by the same code. Items are lookups.
// Each iteration times one injection (or one text); deleting the package
// afterwards, and waiting for the deletion to finish, is not timed. The
// figure to quote is the ratio of the two bytes_per_type counters; items
// per second give the time per declared type. The heap is read from the C
// library, so the program runs itself again on the platform's allocator
// (VQ_ALLOCATOR=platform) when another one was chosen.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/FunctionExecutor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqtl/HashMap.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;

constexpr int kTypes = 1000;
constexpr int kWideFields = 600;

vqz::ZavuvivivuImplementation& engine() {
  static vqz::testsupport::EngineLifecycle* life = [] {
    auto* l = new vqz::testsupport::EngineLifecycle(com::veloq::logging::LoggingService::WARN);
    l->initialize();
    l->start();
    return l;
  }();
  (void)life;
  return *vqz::ZavuvivivuImplementation::getImpl();
}

// The heap in use, in bytes.
size_t heapInUse() { return mallinfo2().uordblks; }

std::string declarations(const std::string& package) {
  std::string text = "package " + package + ";\n";
  for (int i = 0; i < kTypes; ++i) text += "event E" + std::to_string(i) + " { string s; integer i; float f; }\n";
  return text;
}

// Removes the package's types and waits until every context has let go of
// them, so that the next iteration starts from the same heap.
void deletePackage(const std::string& package) {
  engine().deleteName(package.c_str());
  vqz::NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
  vqz::testsupport::runOn(*vqz::Context::getMainContext(), [](vqz::Context*) {});
  vqz::testsupport::waitUntilIdle(*vqz::Context::getMainContext());
  malloc_trim(0);
}

void BM_EventTypes_Declare1000(benchmark::State& state) {
  engine();
  size_t kept = 0;
  unsigned round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string package = "bench.types" + std::to_string(++round);
    const std::string text = declarations(package);
    malloc_trim(0);
    const size_t before = heapInUse();
    state.ResumeTiming();
    vqz::ZavuvivivuInterface::TextList warnings, errors;
    engine().injectMonitor(text.c_str(), warnings, errors, "types.mon");
    state.PauseTiming();
    if (!errors.empty()) {
      state.SkipWithError(errors.front().c_str());
      break;
    }
    const size_t after = heapInUse();
    kept += after > before ? after - before : 0;
    deletePackage(package);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTypes);
  state.counters["bytes_per_type"] =
      static_cast<double>(kept) / static_cast<double>(state.iterations() * static_cast<size_t>(kTypes));
}
BENCHMARK(BM_EventTypes_Declare1000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_EventTypes_SourceText1000(benchmark::State& state) {
  size_t kept = 0;
  unsigned round = 0;
  for (auto _ : state) {
    const std::string text = declarations("bench.types" + std::to_string(++round));
    benchmark::DoNotOptimize(text.data());
    kept += text.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTypes);
  state.counters["bytes_per_type"] =
      static_cast<double>(kept) / static_cast<double>(state.iterations() * static_cast<size_t>(kTypes));
}
BENCHMARK(BM_EventTypes_SourceText1000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

std::vector<std::string> wideFieldNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kWideFields; ++i) names.push_back("f" + std::to_string(i));
  return names;
}

void BM_EventTypes_MemberLookup600(benchmark::State& state) {
  engine();
  const std::vector<std::string> names = wideFieldNames();
  std::string text = "package bench.wide;\nevent Wide {";
  for (const std::string& name : names) text += " wildcard integer " + name + ";";
  text += " }\n";
  vqz::ZavuvivivuInterface::TextList warnings, errors;
  engine().injectMonitor(text.c_str(), warnings, errors, "wide.mon");
  if (!errors.empty()) {
    state.SkipWithError(errors.front().c_str());
    return;
  }
  auto* type = dynamic_cast<vqz::ZavuvivivuTypeDependent*>(vqz::NameStore::lookup("bench.wide.Wide", true));
  if (type == nullptr) {
    state.SkipWithError("bench.wide.Wide was not declared");
    return;
  }
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(type->getMember(name.c_str()));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWideFields);
  deletePackage("bench.wide");
}
BENCHMARK(BM_EventTypes_MemberLookup600);

// The names in a lookup of the member lookup's kind (a pointer value under
// a borrowed text key), given back its growth beyond twice its entries
// (fitted) or not.
void lookupNames(benchmark::State& state, bool fitted) {
  const std::vector<std::string> names = wideFieldNames();
  vqtl::HashMap<const std::string*, const char*> lookup;
  for (const std::string& name : names) lookup.add(&name, name.c_str());
  if (fitted) lookup.shrinkToFit();
  for (auto _ : state) {
    for (const std::string& name : names) {
      auto entry = lookup.find(name.c_str());
      benchmark::DoNotOptimize(entry ? entry.value() : nullptr);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWideFields);
}

void BM_EventTypes_MemberLookup600Grown(benchmark::State& state) { lookupNames(state, false); }
BENCHMARK(BM_EventTypes_MemberLookup600Grown);

void BM_EventTypes_MemberLookup600Fitted(benchmark::State& state) { lookupNames(state, true); }
BENCHMARK(BM_EventTypes_MemberLookup600Fitted);

}  // namespace

int main(int argc, char** argv) {
  const char* allocator = std::getenv("VQ_ALLOCATOR");
  if (allocator == nullptr || std::strcmp(allocator, "platform") != 0) {
    setenv("VQ_ALLOCATOR", "platform", 1);
    execv("/proc/self/exe", argv);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
