// esq::UnboundedLastInstance<Traits>: the state of one last aggregate over
// an unbounded window of Traits' values (float, decimal, integer, boolean,
// string, location): the value of the latest add.
//
//   "add"    (value): stores the value, whatever it is (a NaN too), and
//            marks a persistent instance dirty, so every snapshot after an
//            add writes the latest value
//   "value"  the stored value; before any add Traits' default
//
// As a ROZ value: equal, ordered and hashed by the members and the value
// under the element type's rules (the float and decimal order and hash
// raise their NaN errors); the hash folds the base flag before the value.
// The text form is the value's; parsing gives an instance holding the
// parsed value. The row's column is "last". See UnboundedSlotInstance.h.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_UNBOUNDEDLASTINSTANCE_H
#define VQENGINE_AGGREGATES_UNBOUNDEDLASTINSTANCE_H

#include <cstdint>

#include "aggregates/UnboundedSlotInstance.h"

namespace com::veloq::zavuvivivu::esq {

namespace details {

template <class Traits>
struct LastState {
  static constexpr const char* kColumnName = "last";
  static constexpr unsigned kExtraCells = 0;

  ZavuvivivuValue lastValue;

  ZavuvivivuValue& slot() { return lastValue; }

  static void fillExtraColumns(persistence::Schema& /*schema*/) {}
  void writeExtraCells(persistence::TypedValuesImpl<8, 1>& /*row*/, unsigned /*at*/) const {}
  void readExtraCells(const persistence::TypedValuesImpl<8, 1>& /*row*/, unsigned /*at*/) {}

  static bool equal(const LastState& a, const LastState& b) { return SlotRules<Traits>::equal(a.lastValue, b.lastValue); }
  static int compare(const LastState& a, const LastState& b) {
    return SlotRules<Traits>::compare(a.lastValue, b.lastValue);
  }
  uint64_t fold(uint64_t h) const { return AggregateInstance::foldHash(h, SlotRules<Traits>::hash(lastValue)); }
};

}  // namespace details

template <class Traits>
class UnboundedLastInstance
    : public details::UnboundedSlotInstance<UnboundedLastInstance<Traits>, Traits, details::LastState<Traits>> {
  using Base = details::UnboundedSlotInstance<UnboundedLastInstance, Traits, details::LastState<Traits>>;

 public:
  using Base::Base;

  static ZavuvivivuValue add(UnboundedLastInstance* self, MThread* thread, ZavuvivivuValue* args) {
    self->store(args[0]);
    self->changed(thread);
    return ZavuvivivuValue();
  }
};

template <class Traits>
using PersistableUnboundedLastInstance = typename UnboundedLastInstance<Traits>::PersistentType;

}  // namespace com::veloq::zavuvivivu::esq

#endif
