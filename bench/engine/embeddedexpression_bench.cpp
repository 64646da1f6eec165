// Embedded event expressions on a started engine (one per process).
//
// Matching: events per second through `all Tick(sym="A", qty > 10):t` made
// from text and firing into a Triggerable that keeps nothing (ours),
// against the same listener compiled from ROZ, `on all Tick(sym="A",
// qty > 10) as t { }`, in the main context (baseline). Each iteration
// sends a batch of event texts through the engine's input, every second
// one matching, and waits until the main context is idle; both listeners
// use the same nodes and volumes, so the goal is a ratio of at most 1.1.
//
// Generating: parsing and generating a followed-by of 20 templates and
// deleting it again (ours) against injecting a monitor whose onload starts
// the same listener and deleting that monitor (baseline); goal at most 0.5.
//
// Preparing: an instance of a prepared template with three parameters
// bound and activated (ours) against parsing the same text with literals
// (baseline); goal at most 0.3.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "java/expressions/EmbeddedEventExpression.h"
#include "java/expressions/PreparedEmbeddedEventExpression.h"
#include "java/expressions/Triggerable.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/FunctionExecutor.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;
using vqz::testsupport::runOn;
using vqz::testsupport::waitUntilIdle;

constexpr int kBatch = 1000;

class QuietTriggerable : public vqz::Triggerable {
 public:
  vqz::Result<bool> trigger(vqtl::Vector<const char*>&, vqtl::Vector<vqz::ZavuvivivuEvent*>&) override {
    ++fired;
    return vqz::Result<bool>(true);
  }
  void deadEventExpression(vqz::EmbeddedEventExpressionBase*) override {}
  long fired = 0;
};

vqz::ZavuvivivuImplementation& engine() {
  static vqz::testsupport::EngineLifecycle* life = [] {
    auto* l = new vqz::testsupport::EngineLifecycle(com::veloq::logging::LoggingService::WARN);
    l->initialize();
    l->start();
    vqz::ZavuvivivuInterface::TextList warnings, errors;
    vqz::ZavuvivivuImplementation::getImpl()->injectMonitor(
        "event Tick { string sym; integer qty; float price; }\n"
        "event B0 {} event B1 {} event B2 {} event B3 {}\n",
        warnings, errors, "bench.mon");
    return l;
  }();
  (void)life;
  return *vqz::ZavuvivivuImplementation::getImpl();
}

vqz::Context& mainContext() { return *vqz::Context::getMainContext(); }

void sendBatch(const std::vector<const char*>& events, const std::vector<const char*>& channels) {
  engine().sendEvents({3, 1}, const_cast<const char**>(events.data()), const_cast<const char**>(channels.data()),
                      static_cast<unsigned>(events.size()), "bench", false, false);
  runOn(mainContext(), [](vqz::Context*) {});
  waitUntilIdle(mainContext());
}

// Every second event matches.
void runMatching(benchmark::State& state) {
  std::vector<const char*> events;
  for (int i = 0; i < kBatch; ++i) events.push_back(i % 2 == 0 ? "Tick(\"A\",11,1.0)" : "Tick(\"B\",11,1.0)");
  std::vector<const char*> channels(events.size(), "");
  for (auto _ : state) sendBatch(events, channels);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_EmbeddedExpression_Matching(benchmark::State& state) {
  engine();
  QuietTriggerable receiver;
  vqz::EmbeddedEventExpression* e = nullptr;
  runOn(mainContext(), [&](vqz::Context*) {
    e = new vqz::EmbeddedEventExpression("all Tick(sym=\"A\", qty > 10):t", &receiver);
    e->evaluate();
  });
  runMatching(state);
  runOn(mainContext(), [&](vqz::Context*) { e->deadTriggerable(); });
  if (receiver.fired != state.iterations() * kBatch / 2) state.SkipWithError("the listener missed events");
}
BENCHMARK(BM_EmbeddedExpression_Matching)->Unit(benchmark::kMicrosecond);

void BM_RozListener_Matching(benchmark::State& state) {
  vqz::ZavuvivivuInterface::TextList warnings, errors;
  engine().injectMonitor(
      "monitor BenchM { action onload() { on all Tick(sym=\"A\", qty > 10) as t { } } }", warnings, errors, "m.mon");
  if (!errors.empty()) {
    state.SkipWithError(errors.front().c_str());
    return;
  }
  runMatching(state);
  engine().deleteName("BenchM");
}
BENCHMARK(BM_RozListener_Matching)->Unit(benchmark::kMicrosecond);

std::string followedBy20(const char* open, const char* close) {
  std::string text;
  for (int i = 0; i < 20; ++i) {
    if (i != 0) text += " -> ";
    text += std::string("B") + std::to_string(i % 4) + open + close;
  }
  return text;
}

void BM_EmbeddedExpression_Generate20(benchmark::State& state) {
  engine();
  const std::string text = followedBy20("(", ")");
  QuietTriggerable receiver;
  for (auto _ : state) {
    runOn(mainContext(), [&](vqz::Context*) { delete new vqz::EmbeddedEventExpression(text.c_str(), &receiver); });
  }
}
BENCHMARK(BM_EmbeddedExpression_Generate20)->Unit(benchmark::kMicrosecond);

void BM_InjectMonitor_Generate20(benchmark::State& state) {
  engine();
  const std::string source =
      "monitor BenchG { action onload() { on " + followedBy20("(", ")") + " { } } }";
  for (auto _ : state) {
    vqz::ZavuvivivuInterface::TextList warnings, errors;
    engine().injectMonitor(source.c_str(), warnings, errors, "g.mon");
    if (!errors.empty()) {
      state.SkipWithError(errors.front().c_str());
      return;
    }
    engine().deleteName("BenchG");
  }
}
BENCHMARK(BM_InjectMonitor_Generate20)->Unit(benchmark::kMicrosecond);

void BM_PreparedInstance_Bind3(benchmark::State& state) {
  engine();
  QuietTriggerable receiver;
  vqz::PreparedEmbeddedEventExpressionTemplate* t = nullptr;
  runOn(mainContext(), [&](vqz::Context*) {
    t = new vqz::PreparedEmbeddedEventExpressionTemplate("Tick(sym = ?, qty > ?, price <= ?)");
  });
  for (auto _ : state) {
    auto* p = new vqz::PreparedEmbeddedEventExpression(t);
    p->setString(0, "A");
    p->setInteger(1, 10);
    p->setFloat(2, 2.5);
    p->setTriggerable(&receiver);
    delete p;
  }
  t->release();
}
BENCHMARK(BM_PreparedInstance_Bind3)->Unit(benchmark::kMicrosecond);

void BM_EmbeddedExpression_ParseLiterals3(benchmark::State& state) {
  engine();
  QuietTriggerable receiver;
  for (auto _ : state) {
    delete new vqz::EmbeddedEventExpression("Tick(sym = \"A\", qty > 10, price <= 2.5)", &receiver);
  }
}
BENCHMARK(BM_EmbeddedExpression_ParseLiterals3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
