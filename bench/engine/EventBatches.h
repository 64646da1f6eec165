// EventBatches: batches of parsed events sent into a RozRunner's context,
// for benchmarks that time what a monitor does with a stream of events.
// Each iteration parses a batch (outside the timing), injects it and waits
// until the context is idle.
//
//   dispatchLoop(state, roz, tickText, 1000);   // items/s of 1000-event batches
//   tickMonitorLoop(state, "on all Tick() as t { n := n + t.qty; }", 1000);
//
// Thread safety: make, use and destroy on the benchmark's thread.
#ifndef VQBENCH_ENGINE_EVENTBATCHES_H
#define VQBENCH_ENGINE_EVENTBATCHES_H

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "events/EventParser.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/RozRunner.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu::benchsupport {

// The text of a batch's event i, after the package's name and a dot.
using EventText = std::function<std::string(int)>;

// Tick("A",11), Tick("B",20), Tick("A",20), Tick("B",20), ...: every
// second one has sym "A", every fourth qty 11.
inline std::string tickText(int i) {
  return std::string("Tick(\"") + (i % 2 == 0 ? "A" : "B") + "\"," + std::to_string(i % 4 == 0 ? 11 : 20) + ")";
}

inline std::vector<Executor*> parseBatch(testsupport::RozRunner& roz, const EventText& text, int count) {
  std::vector<Executor*> events;
  NameStoreReadLock lock(false, false);
  for (int i = 0; i < count; ++i) {
    const std::string line = roz.unit().package() + "." + text(i);
    events.push_back(
        EventParser::parse(0, "", line.c_str(), lock, false, false, false, nullptr, nullptr, nullptr));
  }
  return events;
}

inline void dispatchLoop(benchmark::State& state, testsupport::RozRunner& roz, const EventText& text, int count) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Executor*> events = parseBatch(roz, text, count);
    state.ResumeTiming();
    for (Executor* event : events) roz.context().inject(event, false);
    testsupport::runOn(roz.context(), [](Context*) {});
    testsupport::waitUntilIdle(roz.context());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// The dispatch loop over a monitor "M" with an integer field n whose onload
// runs onload, after declarations (such as using lines) and "event Tick {
// string sym; integer qty; }", the ROZ compiled to native code when
// native; a compile error ends the benchmark with that error.
inline void tickMonitorLoop(benchmark::State& state, const std::string& onload, int count, bool native = false,
                            const std::string& declarations = "") {
  std::optional<testsupport::CompiledRuntime> compiled;
  if (native) compiled.emplace();
  testsupport::RozRunner roz;
  const testsupport::RozRunner::Outcome out = roz.run(
      declarations +
      "event Tick { string sym; integer qty; }\n"
      "monitor M { integer n; action onload() { " +
      onload + " } }");
  if (!out.errors.empty()) {
    state.SkipWithError(out.errors[0].c_str());
    return;
  }
  dispatchLoop(state, roz, tickText, count);
}

}  // namespace com::veloq::zavuvivivu::benchsupport

#endif
