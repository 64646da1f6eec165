// esq::PendingAggregateInstance<Tag, T>: the instance classes of the
// built-in aggregates this engine declares but does not compute yet (min,
// max). Their types, signatures, parameter lists
// and item metadata are the real ones, so queries over them check and
// compile; calling any of their routines raises MethodRuntimeError
// "<family> is not available in this engine" ("OtherInternalException").
// They keep no state: their table has the object header only.
//
//   using I = MinInstance<true, traits::IntegerTraits>;   // min over integers, bounded
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_PENDINGAGGREGATEINSTANCE_H
#define VQENGINE_AGGREGATES_PENDINGAGGREGATEINSTANCE_H

#include <cstdint>

#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"
#include "aggregates/WindowStorage.h"

namespace com::veloq::zavuvivivu::esq {

namespace details {

// No state (see BuiltinAggregateType.h for the interface).
struct NoState {
  static void fillSchema(persistence::Schema& /*schema*/) {}
  void write(persistence::TypedValuesImpl<8, 1>& /*row*/) const {}
  void read(const persistence::TypedValuesImpl<8, 1>& /*row*/) {}
  static bool equal(const NoState&, const NoState&) { return true; }
  static int compare(const NoState&, const NoState&) { return 0; }
  uint64_t fold(uint64_t h) const { return h; }
};

// Raises the refusal for the family of instance's type.
[[noreturn]] void throwAggregateUnavailable(const ZavuvivivuObjectBase* instance);

// One tag per instance class (they are distinct classes of their own).
template <bool IsMin>
struct MinTag;
template <bool IsMin>
struct UnboundedMinTag;

}  // namespace details

template <class Tag, class T>
class PendingAggregateInstance
    : public BuiltinAggregateInstance<PendingAggregateInstance<Tag, T>, details::NoState> {
  using Base = BuiltinAggregateInstance<PendingAggregateInstance<Tag, T>, details::NoState>;

 public:
  using Base::Base;

  static ZavuvivivuValue add(PendingAggregateInstance* self, MThread*, ZavuvivivuValue*) {
    details::throwAggregateUnavailable(self);
  }
  static ZavuvivivuValue remove(PendingAggregateInstance* self, MThread*, ZavuvivivuValue*) {
    details::throwAggregateUnavailable(self);
  }
  static ZavuvivivuValue value(PendingAggregateInstance* self, MThread*, ZavuvivivuValue*) {
    details::throwAggregateUnavailable(self);
  }
};

template <bool IsMin, class T>
using MinInstance = PendingAggregateInstance<details::MinTag<IsMin>, T>;
template <class T>
using UnboundedMinInstance = PendingAggregateInstance<details::UnboundedMinTag<true>, T>;
template <class T>
using UnboundedMaxInstance = PendingAggregateInstance<details::UnboundedMinTag<false>, T>;

}  // namespace com::veloq::zavuvivivu::esq

#endif
