// Injecting many event types, in a started engine with Java application
// support, against its baseline in the same run:
// - ZIvo_InjectArchiveOf1000Types: the inject request of the benchmark
//   archive Many: 1,000 event types, each but the first holding an earlier
//   one, their Java classes and definitions, and an application that asks
//   for nothing; the Java half reads the archive, the definitions are
//   ordered and compiled, the types mapped and the application made.
// - ROZ_Inject1000Types: the inject request of the same 1,000 definitions
//   as one ROZ text ("many.roz", made by the build beside the archive).
// Each iteration times one request; deleting everything afterwards, so the
// next request defines the types again, is not timed.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "JavaApplicationEngine.h"

namespace com::veloq::zavuvivivu {
namespace {

using benchsupport::JavaApplicationEngine;

struct Setup {
  Setup()
      : archive(JavaApplicationEngine::archive("many")),
        text([] {
          std::ifstream in(std::string(VQ_TEST_APPS_DIR) + "/many.roz");
          return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }()) {}

  JavaApplicationEngine engine;
  const std::string archive;
  const std::string text;
};

Setup& setup() {
  static Setup* instance = new Setup();
  return *instance;
}

// Times inject() (the failure text, empty on success) once per iteration and
// deletes every name after it, untimed.
template <typename Inject>
void injecting(benchmark::State& state, Inject inject) {
  Setup& s = setup();
  for (auto _ : state) {
    const std::string failure = inject(s);
    state.PauseTiming();
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    JavaApplicationEngine::settle();
    JavaApplicationEngine::engine().deleteAllNames();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}

void BM_ZIvo_InjectArchiveOf1000Types(benchmark::State& state) {
  injecting(state, [](Setup& s) { return s.engine.inject(s.archive, "many.jar"); });
}
BENCHMARK(BM_ZIvo_InjectArchiveOf1000Types)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_ROZ_Inject1000Types(benchmark::State& state) {
  injecting(state, [](Setup& s) {
    std::vector<std::string> warnings, errors;
    JavaApplicationEngine::engine().injectMonitor(s.text.c_str(), warnings, errors, "many.roz");
    return errors.empty() ? std::string() : errors[0];
  });
}
BENCHMARK(BM_ROZ_Inject1000Types)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
