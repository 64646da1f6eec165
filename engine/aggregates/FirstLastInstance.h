// esq::FirstLastInstance<nth, Direction, Traits>: the state of one first,
// last or nth aggregate over a bounded window of Traits' values.
//
//   "add"    (value[, n]) -> the item's position (1, 2, ...); nth keeps n
//   "remove" (value[, n], position): the item leaves (value and n unused)
//   "value"  the n-th present item counted from the oldest (first: n 0; nth:
//            the n of the latest add) or from the newest (last: n 0), or
//            the missing value when there are too few (WindowStorage.h)
//
//   using FirstFloat = FirstLastInstance<false, details::forwards, traits::FloatTraits>;
//
// The items live in `window` (WindowStorage.h). Every walk of the object
// model visits the members (none for these types), then the present items
// that hold objects (string and location windows), in ascending position,
// null items passed over: marking, copies (a present item is replaced by its
// own copy: a string of the copy's context is shared, a location copied;
// once per graph in a shape copy), deletion, dealias, renumbering,
// reachability, size estimates. Copies keep the window as it stands (the
// same form, positions and holes) and nthIndex. The text form is the present
// items' text back to back (nothing for the primitive windows); parsing
// gives a new empty state. The hash folds the members, the flag, then each
// present item's value-type hash, null items included (TraverseType.h).
//
// The window of a copy is made before the copy joins its owner or the
// source forwards to it: a copy that runs out of memory leaves the source as
// it was and the owner without a half-made object.
//
// Persistent monitor instances hold PersistableFirstLastInstance
// (PersistableFirstLastInstance.h), whose object row is the object header
// and, for nth, "nthIndex" (so that a restarted nth answers with the n it
// had), and whose items have rows of their own (ValueImpl.h).
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_FIRSTLASTINSTANCE_H
#define VQENGINE_AGGREGATES_FIRSTLASTINSTANCE_H

#include <cstdint>
#include <type_traits>
#include <utility>

#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"
#include "aggregates/WindowStorage.h"

namespace com::veloq::zavuvivivu::esq {

template <bool Nth, details::Direction D, class Traits>
class PersistableFirstLastInstance;

template <bool Nth, details::Direction D, class Traits>
class FirstLastInstance : public BuiltinAggregateInstance<FirstLastInstance<Nth, D, Traits>, details::NoState> {
  using Base = BuiltinAggregateInstance<FirstLastInstance, details::NoState>;
  static_assert(std::is_nothrow_move_constructible_v<details::WindowStorage>);

 public:
  using Initialise = typename Base::Initialise;
  using RecoveryCreation = typename Base::RecoveryCreation;
  using CopyAcyclic = typename Base::CopyAcyclic;
  using CopyShape = typename Base::CopyShape;
  using CopyForCC = typename Base::CopyForCC;
  using PersistentType = PersistableFirstLastInstance<Nth, D, Traits>;

  // Where the position stands among the arguments after the receiver of
  // "remove": after the value (and nth's n).
  static constexpr unsigned kPositionIndex = Nth ? 2 : 1;

  FirstLastInstance(ZavuvivivuType* type, const Initialise& v) : Base(type, v) {}
  FirstLastInstance(ZavuvivivuType* type, const RecoveryCreation& v) : Base(type, v) {}
  FirstLastInstance(FirstLastInstance* source, const CopyAcyclic& v)
      : FirstLastInstance(source, v, details::WindowStorage(source->window)) {}
  FirstLastInstance(FirstLastInstance* source, const CopyShape& v)
      : FirstLastInstance(source, v, details::WindowStorage(source->window)) {}
  FirstLastInstance(FirstLastInstance* source, const CopyForCC& v)
      : FirstLastInstance(source, v, details::WindowStorage(source->window)) {}

  static ZavuvivivuValue add(FirstLastInstance* self, MThread* thread, ZavuvivivuValue* args) {
    self->mutating(thread);
    const uint64_t position = std::visit(details::visitAdd{&args[0]}, self->window);
    if constexpr (Nth) self->nthIndex = args[1].i;
    self->update(static_cast<long>(position), true);
    return ZavuvivivuValue::fromInt(static_cast<int64_t>(position));
  }
  static ZavuvivivuValue remove(FirstLastInstance* self, MThread* thread, ZavuvivivuValue* args) {
    self->mutating(thread);
    std::visit(details::visitRemove{args, kPositionIndex, &self->window}, self->window);
    self->update(static_cast<long>(args[kPositionIndex].i), false);
    return ZavuvivivuValue();
  }
  // A missing location is made for the calling thread, whose collector
  // frees it once the caller lets it go.
  static ZavuvivivuValue value(FirstLastInstance* self, MThread* thread, ZavuvivivuValue* /*args*/) {
    return details::visitNth<D, Traits>{Nth ? self->nthIndex : 0, thread}(self->window);
  }

  // After each add (added true) and remove of position: for the stored
  // form to note what changed.
  virtual void update(long /*position*/, bool /*added*/) {}

  // The object row's user columns (see the file comment).
  static void fillSchema(persistence::Schema& schema) {
    if constexpr (Nth) schema.addUserColumn("nthIndex", persistence::INTEGER);
  }
  void writeRow(persistence::TypedValuesImpl<8, 1>& row) const {
    if constexpr (Nth) row.setValue(0, persistence::INTEGER, persistence::cellOf(nthIndex));
  }
  // A row without the column (written before nth kept it) leaves n at 0.
  void readRow(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* /*recovered*/) {
    if constexpr (Nth) nthIndex = row.size() != 0 ? row[0].i : 0;
  }

  // The object walks' hook (ObjectScaffold::forEachObjectField): f(type,
  // slot) for each present item holding an object, until f returns true.
  template <class F>
  bool forEachContainedObject(F& f) {
    auto objects = [&f](ZavuvivivuType* type, ZavuvivivuValue& slot) { return slot.o != nullptr && f(type, slot); };
    return details::visitVisitor<decltype(objects)>{objects, Traits::type()}(window);
  }

  // The text form: the present items' own text forms, back to back (a
  // null item, left by dealias, writes nothing).
  void applyVisitor(zavuvivivu::visitors::ToString& v) {
    auto write = [&v](ZavuvivivuType* type, ZavuvivivuValue& slot) {
      if (slot.o != nullptr) type->toString(slot, v.out, v.full, v.backRefCounter);
      return false;
    };
    details::visitVisitor<decltype(write)>{write, Traits::type()}(window);
  }
  using Base::applyVisitor;

  // h with each present item's value-type hash folded in, in ascending
  // position (nothing for the primitive windows).
  uint64_t foldItems(uint64_t h) {
    auto fold = [&h](ZavuvivivuType* type, ZavuvivivuValue& slot) {
      h = AggregateInstance::foldHash(h, type->hashImpl(slot));
      return false;
    };
    details::visitVisitor<decltype(fold)>{fold, Traits::type()}(window);
    return h;
  }

  details::WindowStorage window;
  int64_t nthIndex = 0;

 private:
  // window is the source's, copied beforehand (see the file comment).
  template <class Copy>
  FirstLastInstance(FirstLastInstance* source, const Copy& v, details::WindowStorage&& copied)
      : Base(source, v), window(std::move(copied)), nthIndex(source->nthIndex) {}
};

}  // namespace com::veloq::zavuvivivu::esq

// The persistent variant, complete wherever MakeInstance makes states.
#include "aggregates/PersistableFirstLastInstance.h"

#endif
