// esq::CountInstance and the counting frame it shares with the other
// aggregates whose whole state is one signed 64-bit count
// (NumberCountInstance, PredicatedCountInstance, IntegerSumInstance).
//
//   "add"    state += X's contribution of the call's arguments
//   "remove" state -= it
//   "value"  state, as an integer
//
// A counting class X names its contribution:
//   static bool contribution(const ZavuvivivuValue* args, uint64_t& delta);
// false leaves the instance untouched (nothing marked dirty); otherwise
// state changes by delta, wrapping as a 64-bit two's-complement integer
// (computed on unsigned words: no overflow check, and no undefined
// behaviour), and a persistent owner is told of the change.
//
// CountInstance, the count of items (count() without arguments),
// contributes 1 per call: three adds and a remove give 2; more removes
// than adds give a negative count.
//
// The state's one column is "state" (Integer); equal instances have equal
// counts; the greater count orders after; the hash folds the count as one
// word after the flag.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_COUNTINSTANCE_H
#define VQENGINE_AGGREGATES_COUNTINSTANCE_H

#include <cstdint>
#include <tuple>

#include "aggregates/AggregateState.h"
#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"

namespace com::veloq::zavuvivivu::esq {

namespace details {

// One signed 64-bit count, column "state" (Integer).
struct CountState : AggregateState<CountState> {
  int64_t state = 0;

  static constexpr auto fields() {
    return std::make_tuple(field<int64_t, traits::IntegerTraits>("state", &CountState::state));
  }
};

}  // namespace details

template <class X>
class CountingInstance : public BuiltinAggregateInstance<X, details::CountState> {
  using Base = BuiltinAggregateInstance<X, details::CountState>;

 public:
  using Base::Base;

  static ZavuvivivuValue add(X* self, MThread* thread, ZavuvivivuValue* args) {
    step(self, thread, args, false);
    return ZavuvivivuValue();
  }
  static ZavuvivivuValue remove(X* self, MThread* thread, ZavuvivivuValue* args) {
    step(self, thread, args, true);
    return ZavuvivivuValue();
  }
  static ZavuvivivuValue value(X* self, MThread* /*thread*/, ZavuvivivuValue* /*args*/) {
    return ZavuvivivuValue::fromInt(self->state.state);
  }

 private:
  static void step(X* self, MThread* thread, const ZavuvivivuValue* args, bool removing) {
    uint64_t delta = 0;
    if (!X::contribution(args, delta)) return;
    const uint64_t count = static_cast<uint64_t>(self->state.state);
    self->state.state = static_cast<int64_t>(removing ? count - delta : count + delta);
    self->changed(thread);
  }
};

class CountInstance : public CountingInstance<CountInstance> {
 public:
  using CountingInstance::CountingInstance;
  static bool contribution(const ZavuvivivuValue* /*args*/, uint64_t& delta) {
    delta = 1;
    return true;
  }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
