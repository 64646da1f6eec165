// Event dispatch in one context: an event type keyed by one integer (or one
// string) field, N listeners each waiting with a repeating template for one
// distinct key, and a stream of events that each fire exactly one listener,
// whose action counts. The application-events log is at INFO, as in
// production. Our side runs ZavuvivivuEventType::processEvent; the baseline
// is a hand-written std::unordered_map<key, std::vector<Listener*>> dispatch
// of the same number of counting listeners. Items per second is events per
// second.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "events/EventExpression.h"
#include "events/EventTemplateBaseNode.h"
#include "events/HyperVolume.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "logging/AbstractLoggingService.h"
#include "runtime/EngineLogger.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

// The engine's log at INFO: nothing below it is formatted.
class InfoLog : public logging::AbstractLoggingService {
 public:
  InfoLog() : AbstractLoggingService(INFO) {}
  bool logItemArgs(const char*, int, const char*, va_list, const char*) override { return true; }
  bool logItemArgsLocked(const char*, int, const char*, va_list, const char*) override { return true; }
  bool logMultilineItemArgs(int, const char*, va_list) override { return true; }
  void setThreshold(LogLevel level) override { storeThreshold(level); }
  std::string getFilename() override { return ""; }
  int getFD() override { return 0; }
  bool setFilename(const logging::LogfileName&, bool) override { return false; }
  bool reopen() override { return false; }
};

// A listener whose action counts its firings.
class CountingListener : public EventExpression {
 public:
  CountingListener(Context& context, ZavuvivivuEventType* type, HyperVolume* volume)
      : EventExpression(&context, nullptr) {
    setTemplateCount(1);
    setTemplate(0, type, volume);
  }
  Result<bool> trigger(vqtl::Vector<ZavuvivivuEvent*>&) override {
    ++fired;
    return true;
  }
  unsigned getNumberCoassignments() override { return 0; }
  bool fieldIsWildcard(unsigned, unsigned) override { return false; }
  uint64_t fired = 0;
};

// A repeating template leaf that is its listener's whole tree.
class RepeatingLeaf : public EventTemplateBaseNode {
 public:
  explicit RepeatingLeaf(CountingListener* listener) : EventTemplateBaseNode(0, -1, MATCHED, false, false) {
    listener_ = listener;
    root_ = this;
    setId(EventExpressionNode::nextId());
  }
  EventExpressionNode* copy(EventExpression*) override { return nullptr; }
  bool isRepeating() override { return true; }

 protected:
  const char* evaluateName() const override { return "RepeatingLeaf"; }
  const char* triggerName() const override { return "RepeatingLeaf"; }
};

// The baseline's listener.
struct Listener {
  uint64_t fired = 0;
  void fire() { ++fired; }
};

struct Engine {
  Engine() {
    static bool initialised = false;
    if (!initialised) {
      initialised = true;
      NameStore::makingBuiltins = false;
      ZavuvivivuType::initialiseTypes();
      logger = &log;
    }
  }
  InfoLog log;
};

Engine& engine() {
  static Engine* e = new Engine();
  return *e;
}

std::string keyText(int64_t key) { return "key" + std::to_string(key); }

// One context with n listeners on distinct keys of an event type whose one
// field is of fieldType (integer or string).
class Fixture {
 public:
  Fixture(int64_t n, ZavuvivivuType* fieldType)
      : context_("bench"), n_(n), string_(fieldType == ZavuvivivuType::stringType) {
    engine();
    {
      NameStore::Locker locked;
      static int serial = 0;
      type_ = new ZavuvivivuEventType("dispatchbench.Tick" + std::to_string(serial++), NameStore::root);
      type_->addMember(new ZavuvivivuMember("k", fieldType));
      type_->activate();
    }
    unsigned dim = type_->getMember("k")->routingIndex();
    listeners_.reserve(n);
    leaves_.reserve(n);
    for (int64_t key = 0; key < n; ++key) {
      auto* volume = new HyperVolume(type_->getIndexPrototype(), false);
      if (string_) {
        std::string text = keyText(key);
        volume->setMin(text.c_str(), dim);
        volume->setMax(text.c_str(), dim);
      } else {
        volume->setMin(key, dim);
        volume->setMax(key, dim);
      }
      listeners_.push_back(std::make_unique<CountingListener>(context_, type_, volume));
      leaves_.push_back(std::make_unique<RepeatingLeaf>(listeners_.back().get()));
      leaves_.back()->evaluate(false);
    }
    // Events made up front, one per key (strings built once).
    events_.reserve(n);
    for (int64_t key = 0; key < n; ++key) {
      ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type_, ZavuvivivuObjectBase::nullArgs);
      e->slot(0) = string_ ? ZavuvivivuValue::fromObject(
                                 ZavuvivivuString::create(keyText(key), ZavuvivivuObjectBase::nullArgs))
                           : ZavuvivivuValue::fromInt(key);
      events_.push_back(e);
    }
  }

  ~Fixture() {
    leaves_.clear();
    listeners_.clear();
    for (ZavuvivivuEvent* e : events_) e->deepDelete();
    {
      NameStore::Locker locked;
      delete type_;
    }
    Context::flushAllQueues();
  }

  // Dispatches the event of key i % n; the dispatch drops the reference
  // the queue would have held.
  void dispatch(uint64_t i) {
    ZavuvivivuEvent* e = events_[i % n_];
    e->incrExecRefCount(1);
    Result<Executor*> r = type_->processEvent(e, context_, false);
    benchmark::DoNotOptimize(r);
  }

  uint64_t fired() const {
    uint64_t total = 0;
    for (const auto& l : listeners_) total += l->fired;
    return total;
  }

 private:
  Context context_;
  int64_t n_;
  bool string_;
  ZavuvivivuEventType* type_ = nullptr;
  std::vector<std::unique_ptr<CountingListener>> listeners_;
  std::vector<std::unique_ptr<RepeatingLeaf>> leaves_;
  std::vector<ZavuvivivuEvent*> events_;
};

// Keys are visited in a scattered order so that neither side walks memory
// in sequence.
uint64_t scatter(uint64_t i, uint64_t n) { return (i * 2654435761u) % n; }

void BM_Dispatch_Integer(benchmark::State& state) {
  int64_t n = state.range(0);
  Fixture fixture(n, ZavuvivivuType::integerType);
  uint64_t i = 0;
  for (auto _ : state) fixture.dispatch(scatter(i++, n));
  state.SetItemsProcessed(static_cast<int64_t>(i));
  if (fixture.fired() != i) state.SkipWithError("each event must fire exactly one listener");
}

void BM_Baseline_Integer(benchmark::State& state) {
  int64_t n = state.range(0);
  std::vector<Listener> listeners(n);
  std::unordered_map<int64_t, std::vector<Listener*>> table;
  for (int64_t key = 0; key < n; ++key) table[key].push_back(&listeners[key]);
  uint64_t i = 0;
  for (auto _ : state) {
    int64_t key = static_cast<int64_t>(scatter(i++, n));
    auto it = table.find(key);
    if (it != table.end()) {
      for (Listener* l : it->second) l->fire();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(i));
  benchmark::DoNotOptimize(listeners.data());
}

void BM_Dispatch_String(benchmark::State& state) {
  int64_t n = state.range(0);
  Fixture fixture(n, ZavuvivivuType::stringType);
  uint64_t i = 0;
  for (auto _ : state) fixture.dispatch(scatter(i++, n));
  state.SetItemsProcessed(static_cast<int64_t>(i));
  if (fixture.fired() != i) state.SkipWithError("each event must fire exactly one listener");
}

void BM_Baseline_String(benchmark::State& state) {
  int64_t n = state.range(0);
  std::vector<Listener> listeners(n);
  std::vector<std::string> keys;
  keys.reserve(n);
  std::unordered_map<std::string, std::vector<Listener*>> table;
  for (int64_t key = 0; key < n; ++key) {
    keys.push_back(keyText(key));
    table[keys.back()].push_back(&listeners[key]);
  }
  uint64_t i = 0;
  for (auto _ : state) {
    auto it = table.find(keys[scatter(i++, n)]);
    if (it != table.end()) {
      for (Listener* l : it->second) l->fire();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(i));
  benchmark::DoNotOptimize(listeners.data());
}

BENCHMARK(BM_Dispatch_Integer)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_Baseline_Integer)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_Dispatch_String)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_Baseline_String)->RangeMultiplier(10)->Range(1000, 1000000);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
