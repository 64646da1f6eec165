// Compile speed of listeners: a unit of one event type and one monitor
// whose 1,000 `on` statements (in actions of 100) each wait for a
// three-field template within a duration, compiled through the whole
// pipeline (parse, check, code generation, injection of the types), against
// the same pipeline stopped before code generation. Items are the
// listeners; the ratio of the two medians, less one, is what code
// generation adds to the earlier passes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/BuiltinTypes.h"
#include "testsupport/UnitCompilation.h"

namespace {

using com::veloq::zavuvivivu::testsupport::UnitCompilation;

constexpr int kListeners = 1000;
constexpr int kPerAction = 100;

std::string listenerUnit() {
  std::string text = "event Quote { string sym; integer qty; float px; }\nmonitor M {\n";
  for (int a = 0; a < kListeners / kPerAction; ++a) {
    text += "  action a" + std::to_string(a) + "() {\n";
    for (int i = 0; i < kPerAction; ++i) {
      const int n = a * kPerAction + i;
      text += "    on Quote(sym=\"S" + std::to_string(n) + "\", qty > " + std::to_string(n) +
              ", px <= 2.5) within(5.0) { }\n";
    }
    text += "  }\n";
  }
  return text + "  action onload() { }\n}\n";
}

void compileLoop(benchmark::State& state, UnitCompilation::Phases phases) {
  com::veloq::zavuvivivu::testsupport::initialiseTypesOnce();
  const std::string text = listenerUnit();
  for (auto _ : state) {
    state.PauseTiming();
    auto unit = std::make_unique<UnitCompilation>(phases);
    state.ResumeTiming();
    const std::vector<std::string> errors = unit->compile(text);
    state.PauseTiming();
    if (!errors.empty()) {
      state.SkipWithError(errors[0].c_str());
      break;
    }
    unit.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kListeners);
}

void BM_Ours_CompileListeners(benchmark::State& state) { compileLoop(state, UnitCompilation::Phases::all); }
void BM_Baseline_CompileListeners(benchmark::State& state) { compileLoop(state, UnitCompilation::Phases::check); }

BENCHMARK(BM_Ours_CompileListeners)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_CompileListeners)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
