// esq::UnboundedFirstInstance<Traits>: the state of one first aggregate
// over an unbounded window of Traits' values (float, decimal, integer,
// boolean, string, location): the first value added and whether one was.
//
//   "add"    (value): the first add stores the value and marks a
//            persistent instance dirty; every later add does nothing
//   "value"  the stored value; before any add Traits' default
//
// As a ROZ value: equal when the members, the values (the element type's
// equality: a NaN equals nothing) and the flags are; ordered by the
// members, the values, and then a differing flag decides (the instance
// that had an add sorts after); the hash folds the members, the base flag,
// the value's hash and the flag. The float and decimal order and hash raise
// the element type's NaN errors ("ArithmeticException"). The text form is
// the value's; a parsed instance holds the parsed value with the flag
// clear, so its first add replaces it. The row adds the column
// "initialized" (Boolean) after "first". See UnboundedSlotInstance.h.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_UNBOUNDEDFIRSTINSTANCE_H
#define VQENGINE_AGGREGATES_UNBOUNDEDFIRSTINSTANCE_H

#include <cstdint>

#include "aggregates/UnboundedSlotInstance.h"

namespace com::veloq::zavuvivivu::esq {

namespace details {

template <class Traits>
struct FirstState {
  static constexpr const char* kColumnName = "first";
  static constexpr unsigned kExtraCells = 1;

  ZavuvivivuValue first;
  bool initialized = false;

  ZavuvivivuValue& slot() { return first; }

  static void fillExtraColumns(persistence::Schema& schema) {
    schema.addUserColumn("initialized", persistence::BOOLEAN);
  }
  // The flag as one byte of a zeroed cell.
  void writeExtraCells(persistence::TypedValuesImpl<8, 1>& row, unsigned at) const {
    persistence::CellValue cell = persistence::cellOf(0);
    cell.b = initialized;
    row.setValue(at, persistence::BOOLEAN, cell);
  }
  void readExtraCells(const persistence::TypedValuesImpl<8, 1>& row, unsigned at) {
    initialized = at < row.size() && (row[at].u & 0xff) != 0;
  }

  static bool equal(const FirstState& a, const FirstState& b) {
    return SlotRules<Traits>::equal(a.first, b.first) && a.initialized == b.initialized;
  }
  static int compare(const FirstState& a, const FirstState& b) {
    const int r = SlotRules<Traits>::compare(a.first, b.first);
    if (a.initialized != b.initialized) return a.initialized ? 1 : -1;
    return r;
  }
  uint64_t fold(uint64_t h) const {
    h = AggregateInstance::foldHash(h, SlotRules<Traits>::hash(first));
    return AggregateInstance::foldHash(h, ZavuvivivuPrimitiveType::mixHash(initialized ? 1 : 0));
  }
};

}  // namespace details

template <class Traits>
class UnboundedFirstInstance
    : public details::UnboundedSlotInstance<UnboundedFirstInstance<Traits>, Traits, details::FirstState<Traits>> {
  using Base = details::UnboundedSlotInstance<UnboundedFirstInstance, Traits, details::FirstState<Traits>>;

 public:
  using Base::Base;

  static ZavuvivivuValue add(UnboundedFirstInstance* self, MThread* thread, ZavuvivivuValue* args) {
    if (self->state.initialized) return ZavuvivivuValue();
    self->store(args[0]);
    self->state.initialized = true;
    self->changed(thread);
    return ZavuvivivuValue();
  }
};

template <class Traits>
using PersistableUnboundedFirstInstance = typename UnboundedFirstInstance<Traits>::PersistentType;

}  // namespace com::veloq::zavuvivivu::esq

#endif
