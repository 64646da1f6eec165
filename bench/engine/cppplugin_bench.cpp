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
// - vq_send_data of a map of 10 fields (built for each send, as a plug-in
//   builds it) to a channel with one subscriber that takes events as a
//   context does, from a plug-in thread, against an ROZ send of the same
//   event to that channel from a monitor instance (the event made from its
//   field values, then ZavuvivivuEvent::sendTo). The subscriber never runs
//   what it gets: every kDrainEvery sends it releases what it holds, inside
//   the timing, on both sides.
//
// The plug-in is the tests' hand-written library, opened by path.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "connectivity/data_t.h"
#include "connectivity/map_t.h"
#include "connectivity/vq_plugin.h"
#include "execution/ChannelConfiguration.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "testsupport/FakeQueue.h"
#include "types/ZavuvivivuMember.h"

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

// --- sending a 10-field event ---

constexpr int kDrainEvery = 64;
constexpr const char* kSendChannel = "cppPluginSendBench";

// Releases what reached the subscriber without running it.
void drain(testsupport::FakeQueue& subscriber) {
  while (Executor* executor = subscriber.take()) executor->decrExecRefCount();
}

// Field i's kind: strings at 1 and 5, floats at 2 and 7, integers elsewhere.
enum class Kind { kString, kFloat, kInteger };
Kind kindOf(unsigned i) { return i == 1 || i == 5 ? Kind::kString : i == 2 || i == 7 ? Kind::kFloat : Kind::kInteger; }

ZavuvivivuEventType* sendEventType() {
  static ZavuvivivuEventType* type = [] {
    NameStore::Locker locked;
    auto* t = new ZavuvivivuEventType("CppPluginSendBenchEvent", NameStore::root);
    for (unsigned i = 0; i < 10; ++i) {
      ZavuvivivuType* field = kindOf(i) == Kind::kString  ? ZavuvivivuType::stringType
                              : kindOf(i) == Kind::kFloat ? ZavuvivivuType::floatType
                                                          : ZavuvivivuType::integerType;
      t->addMember(new ZavuvivivuMember(("f" + std::to_string(i)).c_str(), field));
    }
    t->activate();
    return t;
  }();
  return type;
}

// One subscriber on kSendChannel for the whole run (never destroyed: the
// binding's channel cache keeps a reference to it).
struct SendSetup {
  SendSetup() : subscription(kSendChannel, &subscriber, ChannelConfiguration::INPUT_AND_SEND) {
    // Takes events as a context does (executor kinds 5) and never runs them.
    subscriber.setDesiredExecutor(5);
    plugin();
    sendEventType();
    ZavuvivivuImplementation::initialized = true;
  }
  testsupport::FakeQueue subscriber{"subscriber", 61000, 0};
  ChannelConfiguration::Subscription subscription;
};

SendSetup& sendSetup() {
  static SendSetup* setup = new SendSetup();
  return *setup;
}

void BM_CppPluginHost_SendDataMap(benchmark::State& state) {
  using com::tarnwell::connectivity10_11_1::data_t;
  using com::tarnwell::connectivity10_11_1::map_t;
  SendSetup& setup = sendSetup();
  void* host = plugin().binding.get();
  data_t names[10];
  for (unsigned i = 0; i < 10; ++i) names[i] = data_t(("f" + std::to_string(i)).c_str());
  int sent = 0;
  bool ok = true;
  for (auto _ : state) {
    map_t fields;
    for (unsigned i = 0; i < 10; ++i) {
      data_t value = kindOf(i) == Kind::kString  ? data_t("IBM-trade")
                     : kindOf(i) == Kind::kFloat ? data_t(1.5 * i)
                                                 : data_t(static_cast<long>(1000 + i));
      fields[names[i].copy()] = std::move(value);
    }
    ok &= vq_send_data(host, "CppPluginSendBenchEvent", data_t(std::move(fields)).release(), kSendChannel);
    if (++sent % kDrainEvery == 0) drain(setup.subscriber);
  }
  drain(setup.subscriber);
  if (!ok) state.SkipWithError("a send failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CppPluginHost_SendDataMap);

void BM_RozSend_Map(benchmark::State& state) {
  SendSetup& setup = sendSetup();
  ZavuvivivuEventType* type = sendEventType();
  Context sender("cppPluginSendBenchSender");
  MThread instance(nullptr, &sender, false);
  int sent = 0;
  for (auto _ : state) {
    ZavuvivivuEvent* event = ZavuvivivuEvent::factory(type, ZavuvivivuObjectBase::nullArgs);
    for (unsigned i = 0; i < 10; ++i) {
      event->slot(i) = kindOf(i) == Kind::kString
                           ? ZavuvivivuValue::fromObject(
                                 ZavuvivivuString::create("IBM-trade", ZavuvivivuObjectBase::nullArgs, false))
                       : kindOf(i) == Kind::kFloat ? ZavuvivivuValue::fromFloat(1.5 * i)
                                                   : ZavuvivivuValue::fromInt(1000 + i);
    }
    auto r = event->sendTo(kSendChannel, &instance, true, nullptr, 1, ChannelConfiguration::INPUT_AND_SEND);
    benchmark::DoNotOptimize(r);
    event->decrExecRefCount();
    if (++sent % kDrainEvery == 0) drain(setup.subscriber);
  }
  drain(setup.subscriber);
  // The sender's channel cache holds the subscriber until it is emptied.
  sender.invalidateCaches();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RozSend_Map);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
