// esq::details::UnboundedSlotInstance<X, Traits, State>: the frame of the
// unbounded first and last aggregates, whose whole state is one value slot
// of Traits' type (UnboundedFirstInstance.h, UnboundedLastInstance.h).
//
// Items enter and never leave, so the types register no "remove" (the
// static one here does nothing and nothing calls it). The slot starts at
// Traits' default (details::missingValue: float NaN 0x7ff8000000000000,
// decimal NaN, 0, false, the shared empty string, a default location);
// "add" stores the item's slot as it is (a string or location by
// reference, not copied).
//
// The default location belongs to the instance's owner, whose collector
// frees it once an add has replaced it; it is never persistent, also in a
// persistent instance (its cell stays 0). An instance without owner holds
// it as it holds its items: deletion frees it with the instance, and the
// add (or recovered row) that replaces it frees it at once. Copies hold
// their own copy of it and treat it the same.
//
// State supplies the slot (`slot()`), its column name and the cells after
// it (FirstState adds the flag); equality, order and hash words are the
// state's (BuiltinAggregateType.h).
//
// As an object the instance holds the slot's object for string and
// location only: marking, copies (the copy holds the slot's own copy; the
// collector's copy the same object), deletion, dealias and the other walks
// visit it; the walks that look for `any` values never do. The text form
// is the slot's text alone; parsing reads the slot into a fresh instance.
//
// Row (persistent monitor instances): the object header, the slot in its
// kind's column (a string by its text, a location by its object id, 0 when
// that object is not persistent), then State's cells. A recovered location
// cell naming no recovered object keeps the default location.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_UNBOUNDEDSLOTINSTANCE_H
#define VQENGINE_AGGREGATES_UNBOUNDEDSLOTINSTANCE_H

#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"
#include "aggregates/WindowStorage.h"
#include "types/Persistent.h"

namespace com::veloq::zavuvivivu::esq::details {

template <class X, class Traits, class State>
class UnboundedSlotInstance : public BuiltinAggregateInstance<X, State> {
  using Base = BuiltinAggregateInstance<X, State>;

 public:
  using Initialise = typename Base::Initialise;
  using RecoveryCreation = typename Base::RecoveryCreation;
  using CopyAcyclic = typename Base::CopyAcyclic;
  using CopyShape = typename Base::CopyShape;
  using CopyForCC = typename Base::CopyForCC;

  // A parse fills the slot itself: no default object is made for it.
  UnboundedSlotInstance(ZavuvivivuType* type, const Initialise& v) : Base(type, v) {
    if (v.withDefaults || Traits::type()->isPrimitive) setDefault(v.args);
  }
  UnboundedSlotInstance(ZavuvivivuType* type, const RecoveryCreation& v) : Base(type, v) { setDefault(v.args); }
  UnboundedSlotInstance(X* source, const CopyAcyclic& v) : Base(source, v), holdsDefault_(source->holdsDefault_) {}
  UnboundedSlotInstance(X* source, const CopyShape& v) : Base(source, v), holdsDefault_(source->holdsDefault_) {}
  UnboundedSlotInstance(X* source, const CopyForCC& v) : Base(source, v), holdsDefault_(source->holdsDefault_) {}

  // Never registered (see the file comment).
  static ZavuvivivuValue remove(X* /*self*/, MThread* /*thread*/, ZavuvivivuValue* /*args*/) {
    return ZavuvivivuValue();
  }
  static ZavuvivivuValue value(X* self, MThread* /*thread*/, ZavuvivivuValue* /*args*/) { return self->state.slot(); }

  // Puts item into the slot (the adds, a recovered row). The default
  // location of an instance without owner has no collector to free it once
  // replaced: it goes now, unless item is that very object.
  void store(ZavuvivivuValue item) {
    ZavuvivivuValue& slot = this->state.slot();
    if (holdsDefault_ && this->getOwner() == nullptr && slot.o != nullptr && slot.o != item.o) slot.o->deepDelete();
    holdsDefault_ = false;
    slot = item;
  }

  // Traits' default, made for the instance's owner (the shared empty
  // string: nothing to free), never persistent (see the file comment).
  void setDefault(const CorrObjBaseConstructorArgs& args) {
    if (Traits::type()->isPrimitive) {
      this->state.slot() = missingValue<Traits>(nullptr);
      return;
    }
    CorrObjBaseConstructorArgs plain = args;
    // The collector's copy of a pile object of a persistent owner would be
    // persistent: the default is allocated by itself instead.
    if (plain.persistent) plain.pile = nullptr;
    plain.persistent = false;
    Traits::type()->initialise(this->state.slot(), plain);
    holdsDefault_ = !this->state.slot().o->isStaticallyAllocated();
  }

  // The object walks' hook (ObjectScaffold::forEachObjectField).
  template <class F>
  bool forEachContainedObject(F& f) {
    ZavuvivivuValue& slot = this->state.slot();
    return !Traits::type()->isPrimitive && slot.o != nullptr && f(Traits::type(), slot);
  }

  void applyVisitor(zavuvivivu::visitors::ToString& v) {
    v.valueType = Traits::type();
    v.writeValue(this->state.slot());
  }
  void applyVisitor(zavuvivivu::visitors::ParseString& v) {
    v.valueType = Traits::type();
    v.parseValue(this->state.slot());
    v.eventString.skipSpaces();
  }

  static void fillSchema(persistence::Schema& schema) {
    schema.addUserColumn(State::kColumnName, persistence::Schema::getType(Traits::type()));
    State::fillExtraColumns(schema);
  }
  void writeRow(persistence::TypedValuesImpl<8, 1>& row) const {
    row.checkSize(1 + State::kExtraCells);
    persistence::writeFieldCell(row, 0, Traits::type(), const_cast<State&>(this->state).slot());
    this->state.writeExtraCells(row, 1);
  }
  void readRow(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered) {
    // A cell that names no recovered object (0 for the default location,
    // which was never persistent) leaves the default made by the recovery
    // constructor.
    if (row.size() != 0) {
      const ZavuvivivuValue v = persistence::readFieldCell(row, 0, Traits::type(),
                                                           MThread::getCorrObjConsArgs(this->getOwner()), recovered);
      if (Traits::type()->isPrimitive || v.o != nullptr) store(v);
    }
    this->state.readExtraCells(row, 1);
  }

 private:
  // The slot still holds the default object made by setDefault (or a
  // copy's copy of it), not the shared empty string.
  bool holdsDefault_ = false;
};

// The element type's rules for the slot.
template <class Traits>
struct SlotRules {
  static bool equal(ZavuvivivuValue a, ZavuvivivuValue b) { return Traits::type()->equalImpl(a, b); }
  static int compare(ZavuvivivuValue a, ZavuvivivuValue b) { return Traits::type()->compareImpl(a, b); }
  static uint64_t hash(ZavuvivivuValue v) { return Traits::type()->hashImpl(v); }
};

}  // namespace com::veloq::zavuvivivu::esq::details

#endif
