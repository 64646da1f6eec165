// esq::PendingAggregateInstance<Tag, T>: the instance classes of the
// built-in aggregates this engine declares but does not compute yet (the
// unbounded first and last, countUnique, percentile). Their types, signatures, parameter lists
// and item metadata are the real ones, so queries over them check and
// compile; calling any of their routines raises MethodRuntimeError
// "<family> is not available in this engine" ("OtherInternalException").
// They keep no state: their table has the object header only.
//
//   using I = CountUniqueInstance<traits::StringTraits>;   // countUnique over strings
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
template <Direction D>
struct UnboundedFirstLastTag;
struct CountUniqueTag;
struct PercentileTag;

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

template <class T>
using UnboundedFirstInstance = PendingAggregateInstance<details::UnboundedFirstLastTag<details::forwards>, T>;
template <class T>
using UnboundedLastInstance = PendingAggregateInstance<details::UnboundedFirstLastTag<details::backwards>, T>;
template <class T>
using CountUniqueInstance = PendingAggregateInstance<details::CountUniqueTag, T>;
template <class T>
using PercentileInstance = PendingAggregateInstance<details::PercentileTag, T>;

}  // namespace com::veloq::zavuvivivu::esq

#endif
