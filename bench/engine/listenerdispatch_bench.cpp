// Listener dispatch: events per second through one repeating listener
// `on all Tick(sym="A", qty > 10) { }` on a context, compiled from ROZ
// (ours) against the same listener built by hand (baseline): its
// description, node, match kinds and body code written out and registered
// on the same monitor type, started with the same captured values. Each
// iteration sends a batch of parsed events, every second one matching,
// and waits until the context is idle; parsing is outside the timing.
//
// Matching among many listeners: K listeners `on all Tick(sym = "S<k>",
// qty > 10)` made in one onload, and batches of events each firing one of
// them (keys visited in a scattered order), for K = 1, 1,000, 100,000 and
// 1,000,000; the figure is the rate at K against the rate at K = 1, by
// wall time (the worker does the work while this thread waits).
//
// Listener creation: 100,000 such listeners made by one action call, timed
// by the worker's CPU time, with the resident bytes each one adds (the
// engine's own memory statistic, vq_residentSetSize), against a hash map
// of listener lists subscribing the same keys (baseline).
//
// Listener firing: `on all (FA() as a -> FB() as b)` reading both
// coassigned events (ours) against the same listener coassigning only its
// right operand (baseline), over a batch of alternating FA and FB events:
// what keeping the left operand's event until the firing costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "EventBatches.h"
#include "LiveMonitor.h"

#include "events/EventTemplateNode.h"
#include "events/ZavuvivivuEventExpression.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/RozRunner.h"
#include "types/EventExpressionInfo.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuString.h"
#include "vqcommon/vq_memory.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;
using vqz::testsupport::RozRunner;

constexpr int kBatch = 1000;

const char* const kTick = "event Tick { string sym; integer qty; }\n";

// The hand-built form of the compiled listener, started on the instance.
void startByHand(RozRunner& roz) {
  vqz::testsupport::runOn(roz.context(), [&roz](vqz::Context* context) {
    auto* owner = dynamic_cast<vqz::ZavuvivivuTypeDependent*>(roz.unit().find("M"));
    auto* tick = dynamic_cast<vqz::ZavuvivivuEventType*>(roz.unit().find("Tick"));
    vqz::MThread* instance = context->copyMThreads().at(0);

    auto* pattern = new vqz::ZavuvivivuAction(owner, "::handPattern::");
    owner->addAction(pattern);
    vqz::testsupport::BytecodeAssembler kinds;
    kinds.raw(1).raw(2);  // sym equal, qty greater
    kinds.install(*pattern, 0);
    auto* body = new vqz::ZavuvivivuAction(owner, "::handBody::");
    owner->addAction(body);
    vqz::testsupport::BytecodeAssembler code;
    code.op("RETURNVOID");
    code.install(*body, 0);

    vqz::EventExpressionInfo info;
    info.name = ":hand:1";
    info.line = 1;
    info.root = new vqz::RepeatingEventTemplateNode(0, -1);
    info.ownsRoot = true;
    info.templateTypes.add(tick);
    info.bitSets.add(vqtl::BitSet(tick->getIndexSize()));
    info.valueCount = 2;
    info.expressionAction = pattern;
    info.target.action = body;
    const unsigned index = owner->addEventExpression(info);

    // Interned, as the compiled constant is: the template's string
    // dimension matches interned texts.
    vqz::ZavuvivivuValue values[2];
    values[0] = vqz::ZavuvivivuValue::fromObject(
        vqz::ZavuvivivuString::create("A", vqz::MThread::getCorrObjConsArgs(instance), true));
    values[1].i = 10;
    vqz::ZavuvivivuEventExpression::Handle listener =
        vqz::ZavuvivivuEventExpression::factory(owner, instance, static_cast<unsigned short>(index), context, true);
    listener->initialise(&values[1], nullptr);
    listener->evaluate();
    listener.release();
  });
  vqz::testsupport::waitUntilIdle(roz.context());
}

std::string pairText(int i) { return std::string(i % 2 == 0 ? "FA(" : "FB(") + std::to_string(i) + ")"; }

using vqz::benchsupport::EventText;
using vqz::benchsupport::tickText;

void dispatchLoop(benchmark::State& state, RozRunner& roz, const EventText& text = tickText) {
  vqz::benchsupport::dispatchLoop(state, roz, text, kBatch);
}

void BM_Ours_ListenerDispatch(benchmark::State& state) {
  RozRunner roz;
  const RozRunner::Outcome out =
      roz.run(std::string(kTick).append("monitor M { action onload() { on all Tick(sym=\"A\", qty > 10) { } } }"));
  if (!out.errors.empty()) {
    state.SkipWithError(out.errors[0].c_str());
    return;
  }
  dispatchLoop(state, roz);
}

void BM_Baseline_ListenerDispatch(benchmark::State& state) {
  RozRunner roz;
  // The listener on Keep, which no event matches, keeps the instance alive
  // after onload: an instance without listeners ends at once, and a
  // hand-built listener started on it would never see an event.
  const RozRunner::Outcome out =
      roz.run(std::string(kTick).append("event Keep { }\nmonitor M { action onload() { on Keep() { } } }"));
  if (!out.errors.empty()) {
    state.SkipWithError(out.errors[0].c_str());
    return;
  }
  startByHand(roz);
  dispatchLoop(state, roz);
}

// Keys are visited in a scattered order so that neither side walks memory
// in sequence.
uint64_t scatter(uint64_t i, uint64_t n) { return (i * 2654435761u) % n; }

// The monitor whose make(n) starts n listeners on keys "S0" to "S<n-1>".
const char* const kManyListeners =
    "event Tick { string sym; integer qty; }\n"
    "event Keep { }\n"
    "monitor M {\n"
    "  action onload() { on Keep() { } }\n"
    "  action make(integer n) returns integer {\n"
    "    integer k := 0;\n"
    "    while k < n { string s := \"S\" + k.toString(); on all Tick(sym = s, qty > 10) { } k := k + 1; }\n"
    "    return n;\n"
    "  }\n"
    "}\n";

void BM_Ours_ListenerMatchAmongK(benchmark::State& state) {
  const int64_t k = state.range(0);
  vqz::benchsupport::LiveMonitor monitor(state, kManyListeners, "M", "make", false);
  if (monitor.action() == nullptr) return;
  double cpu = 0;
  if (monitor.evaluate(k, cpu) != k) {
    state.SkipWithError("make did not finish");
    return;
  }
  uint64_t next = 0;
  const EventText text = [&next, k](int) {
    return "Tick(\"S" + std::to_string(scatter(next++, static_cast<uint64_t>(k))) + "\",20)";
  };
  dispatchLoop(state, monitor.roz(), text);
}

void BM_Ours_ListenerCreation(benchmark::State& state) {
  const int64_t n = state.range(0);
  double bytes = 0;
  // Manual time: only the worker's CPU time in make counts.
  for (auto _ : state) {
    vqz::benchsupport::LiveMonitor monitor(state, kManyListeners, "M", "make", false);
    if (monitor.action() == nullptr) return;
    const double before = vq_residentSetSize();
    double cpu = 0;
    if (monitor.evaluate(n, cpu) != n) {
      state.SkipWithError("make did not finish");
      return;
    }
    state.SetIterationTime(cpu);
    bytes = (vq_residentSetSize() - before) / static_cast<double>(n);
  }
  state.counters["bytes_per_listener"] = bytes;
  state.SetItemsProcessed(state.iterations() * n);
}

// The baseline's subscriber.
struct Subscriber {
  uint64_t fired = 0;
};

void BM_Baseline_SubscriptionCreation(benchmark::State& state) {
  const int64_t n = state.range(0);
  double bytes = 0;
  for (auto _ : state) {
    const double before = vq_residentSetSize();
    const auto start = std::chrono::steady_clock::now();
    auto subscribers = std::make_unique<std::vector<Subscriber>>(n);
    auto table = std::make_unique<std::unordered_map<std::string, std::vector<Subscriber*>>>();
    for (int64_t key = 0; key < n; ++key) (*table)["S" + std::to_string(key)].push_back(&(*subscribers)[key]);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    bytes = (vq_residentSetSize() - before) / static_cast<double>(n);
    benchmark::DoNotOptimize(table.get());
  }
  state.counters["bytes_per_listener"] = bytes;
  state.SetItemsProcessed(state.iterations() * n);
}

void firingLoop(benchmark::State& state, const std::string& listener) {
  RozRunner roz;
  const RozRunner::Outcome out = roz.run("event FA { integer n; }\nevent FB { integer n; }\n"
                                         "monitor M { integer sum; action onload() { " + listener + " } }");
  if (!out.errors.empty()) {
    state.SkipWithError(out.errors[0].c_str());
    return;
  }
  dispatchLoop(state, roz, pairText);
}

void BM_Ours_ListenerFiringTwoCoassigned(benchmark::State& state) {
  firingLoop(state, "on all (FA() as a -> FB() as b) { sum := sum + a.n + b.n; }");
}

void BM_Baseline_ListenerFiringOneCoassigned(benchmark::State& state) {
  firingLoop(state, "on all (FA() -> FB() as b) { sum := sum + b.n; }");
}

BENCHMARK(BM_Ours_ListenerDispatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_ListenerDispatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_ListenerMatchAmongK)->Arg(1)->Arg(1000)->Arg(100000)->Arg(1000000)->Iterations(1000)->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_ListenerCreation)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_SubscriptionCreation)->Arg(100000)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ListenerFiringTwoCoassigned)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_ListenerFiringOneCoassigned)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
