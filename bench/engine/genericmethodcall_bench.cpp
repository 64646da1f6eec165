// A two-argument built-in method called through its generic form (arguments
// as a sequence of boxed values, result boxed) against a direct call of its
// methodImplementation with the plain values.
#include <benchmark/benchmark.h>

#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "types/NameStore.h"
#include "events/ZavuvivivuEventType.h"
#include "types/ZavuvivivuGenericMethodCall.h"
#include "types/ZavuvivivuSequence.h"

namespace {

using namespace com::veloq::zavuvivivu;

// Reads its two operands straight from args[0] and args[1], with no receiver slot before them, and
// ignores the thread argument, which is why both benchmarks can pass nullptr for it. With 20 and
// 22 it returns 42 as a plain integer.
class Add : public ZavuvivivuMethod {
 public:
  Add(ZavuvivivuTypeDependent* owner, ZavuvivivuType* const* params)
      : ZavuvivivuMethod(owner, "add", 2, ZavuvivivuType::integerType, params, true, false, noEscapes, noEscapes,
                         noEscapes, false) {}
  CallResult methodImplementation(MThread*, ZavuvivivuValue* args) override {
    return {nullptr, ZavuvivivuValue::fromInt(args[0].i + args[1].i)};
  }
};

struct Setup {
  Setup() {
    NameStore::makingBuiltins = false;
    // Held until the constructor returns, so the type, the method and the argument sequence are
    // all made under this lock.
    NameStore::Locker locked;
    auto* owner = new ZavuvivivuEventType("bench.Owner", NameStore::root);
    ZavuvivivuType* params[2] = {ZavuvivivuType::integerType, ZavuvivivuType::integerType};
    method = new Add(owner, params);
    owner->addMethod(method);
    auto* seq = ZavuvivivuSequence::factory(ZavuvivivuType::seqAnyType, ZavuvivivuObjectBase::nullArgs, 0, false);
    // Each integer is boxed as an event that carries the value in slot 0. Inserting at the current
    // size appends, so 20 lands at index 0 and 22 at index 1, the order of the operands.
    for (int64_t v : {20, 22}) {
      ZavuvivivuEvent* e = ZavuvivivuEvent::factory(static_cast<ZavuvivivuEventType*>(ZavuvivivuType::boxedIntegerType), ZavuvivivuObjectBase::nullArgs);
      e->slot(0) = ZavuvivivuValue::fromInt(v);
      seq->insert(nullptr, ZavuvivivuValue::fromObject(e), static_cast<long>(seq->size()));
    }
    sequence = ZavuvivivuValue::fromObject(seq);
  }
  ZavuvivivuMethod* method;
  ZavuvivivuValue sequence;
};

// Built on the first call and never deleted, so both benchmarks work on the same method object and
// no teardown runs at exit.
Setup& setup() {
  static Setup* s = new Setup();
  return *s;
}

void BM_GenericMethodCall_TwoArgs(benchmark::State& state) {
  Setup& s = setup();
  // A static method's generic form is the one called without a receiver.
  auto* generic = static_cast<ZavuvivivuGenericMethodCall*>(s.method->getGeneric(nullptr, false));
  for (auto _ : state) {
    // The generic form takes a single argument, the sequence holding both operands. The sequence
    // is reused on every pass, so boxing the operands is not timed.
    ZavuvivivuValue args[1] = {s.sequence};
    ZavuvivivuMethod::CallResult r = generic->methodImplementation(nullptr, args);
    benchmark::DoNotOptimize(r.second.o);
    // The result is a new reference to an object, given up on every pass, so this cost counts
    // towards the generic call.
    r.second.o->del(nullptr);
  }
}
BENCHMARK(BM_GenericMethodCall_TwoArgs);

void BM_Baseline_TwoArgs(benchmark::State& state) {
  Setup& s = setup();
  ZavuvivivuMethod* method = s.method;
  for (auto _ : state) {
    ZavuvivivuValue args[2] = {ZavuvivivuValue::fromInt(20), ZavuvivivuValue::fromInt(22)};
    // Hides the constants from the compiler, so that 20 + 22 is not folded to 42 ahead of the
    // call.
    benchmark::DoNotOptimize(args);
    ZavuvivivuMethod::CallResult r = method->methodImplementation(nullptr, args);
    benchmark::DoNotOptimize(r.second.i);
  }
}
BENCHMARK(BM_Baseline_TwoArgs);

}  // namespace

BENCHMARK_MAIN();
