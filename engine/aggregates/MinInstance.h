// esq::MinInstance<isMin, T> and PersistableMinInstance<isMin, T>: the state
// of one bounded min (isMin true) or max (false) over T's values
// (traits::IntegerTraits, FloatTraits, DecimalTraits), in a window from
// which items also leave. The types are MinType<T> and MaxType<T>
// (MinType.h).
//
//   "add"    (x): a float or decimal NaN is dropped before anything (nothing
//            marked dirty); else dirty(thread, x, true), then the store's
//            add (MinImpl.h)
//   "remove" (x): the same with dirty(thread, x, false) and the store's remove
//   "value"  the smallest (min) or greatest (max) value in the window; 0,
//            the float quiet NaN or the decimal NaN when it is empty
//
// valueCounts holds every distinct value of the window with its number of
// items; only the store changes it. dirty does nothing here; in
// PersistableMinInstance it marks the instance dirty with its owner and
// notes the value in changedValues, so that a persist writes the rows of the
// values that changed and no other (MinImpl.h).
//
// As a value: the members (none) decide equality and order, so two
// instances of one type are always equal and compare 0; the hash folds the
// flag, then the number of distinct values as it is, then per entry in key
// order the element's hash word (MinMaxElement.h) and the mixed count, so
// equal windows hash alike whatever the order of their adds. The text form
// is the shape of the window, "(" then "," between two entries then ")"
// ("()" for none or one, "(,,)" for three); parsing reads "(" then ")" or
// a run of "," ended by ")" (ParseException otherwise) and gives an empty
// instance. Copies copy valueCounts. The memory profile counts the instance
// object alone.
//
// The persistent variant: a new instance is dirty from birth; a copy takes
// a new object id and notes every value it holds as changed, so its first
// persist writes them all; a recovered instance with an owner marks itself
// dirty at once, so the first snapshot rewrites its object row. Its values
// are filled from the value table by the type's recovery (one scan per
// type, MinType.h). A dying instance has its object row removed with its
// owner and queues the removal of the rows of every value it holds or
// changed, so no row outlives it; an instance whose owner never reached its
// context (a restart that failed) leaves its rows, as its owner does.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_MININSTANCE_H
#define VQENGINE_AGGREGATES_MININSTANCE_H

#include <cstdint>
#include <exception>
#include <type_traits>

#include "aggregates/AggregateInstance.h"
#include "aggregates/MinImpl.h"
#include "execution/MThread.h"
#include "runtime/DirtyableObject.h"
#include "types/ObjectScaffold.h"
#include "types/ParseString.h"
#include "types/Persistent.h"
#include "types/ToString.h"

namespace com::veloq::zavuvivivu::esq {

template <class T>
class MinType;
template <class T>
class MaxType;
template <bool IsMin, class T>
using MinMaxTypeOf = std::conditional_t<IsMin, MinType<T>, MaxType<T>>;

template <bool IsMin, class T>
class PersistableMinInstance;

template <bool IsMin, class T>
class MinInstance : public ObjectScaffold<MinInstance<IsMin, T>, AggregateInstance> {
  using Scaffold = ObjectScaffold<MinInstance<IsMin, T>, AggregateInstance>;

 public:
  using Store = typename details::MinImplOf<T>::type;
  using Element = typename Store::Element;
  using Value = typename Store::Value;
  using PersistentType = PersistableMinInstance<IsMin, T>;
  static constexpr uint64_t kProfiledSize = sizeof(MinInstance);

  using Initialise = zavuvivivu::visitors::Initialise;
  using RecoveryCreation = zavuvivivu::visitors::RecoveryCreation;
  using CopyAcyclic = zavuvivivu::visitors::CopyAcyclic;
  using CopyShape = zavuvivivu::visitors::CopyShape;
  using CopyForCC = zavuvivivu::visitors::CopyForCC;

  MinInstance(ZavuvivivuType* type, const Initialise& v) : Scaffold(type, v) {}
  MinInstance(ZavuvivivuType* type, const RecoveryCreation& v) : Scaffold(type, v) {}
  MinInstance(MinInstance* source, const CopyAcyclic& v) : Scaffold(source, v), valueCounts(source->valueCounts) {}
  MinInstance(MinInstance* source, const CopyShape& v) : Scaffold(source, v), valueCounts(source->valueCounts) {}
  MinInstance(MinInstance* source, const CopyForCC& v) : Scaffold(source, v), valueCounts(source->valueCounts) {}

  static ZavuvivivuValue add(MinInstance* self, MThread* thread, ZavuvivivuValue* args) {
    const Value x = Element::read(args[0]);
    if (Element::isNaN(x)) return ZavuvivivuValue();
    self->dirty(thread, x, true);
    return Store::add(self->valueCounts, thread, args[0]);
  }
  static ZavuvivivuValue remove(MinInstance* self, MThread* thread, ZavuvivivuValue* args) {
    const Value x = Element::read(args[0]);
    if (Element::isNaN(x)) return ZavuvivivuValue();
    self->dirty(thread, x, false);
    return Store::remove(self->valueCounts, thread, args[0]);
  }
  static ZavuvivivuValue value(MinInstance* self, MThread* thread, ZavuvivivuValue* args) {
    return Store::value(self->valueCounts, IsMin);
  }

  // Told before the store changes valueCounts for x (added or removed).
  virtual void dirty(MThread* /*thread*/, Value /*x*/, bool /*added*/) {}

  // The text form: the shape of the window (see the file comment).
  void applyVisitor(zavuvivivu::visitors::ToString& v) {
    v.out << "(";
    for (size_t i = 1; i < valueCounts.size(); ++i) v.out << ",";
    v.out << ")";
  }
  void applyVisitor(zavuvivivu::visitors::ParseString& v) {
    for (zavuvivivu::visitors::ParseString::Stepper s(v, "(,)"); !s.done;) s.step();
  }

  // h (the members and the flag) with the window folded in.
  uint64_t foldValues(uint64_t h) const {
    h = AggregateInstance::foldHash(h, valueCounts.size());
    for (const auto& [key, count] : valueCounts) {
      h = AggregateInstance::foldHash(h, Element::hashWord(key));
      h = AggregateInstance::foldHash(h, ZavuvivivuPrimitiveType::mixHash(static_cast<uint64_t>(count)));
    }
    return h;
  }

  typename Store::Map valueCounts;
};

template <bool IsMin, class T>
class PersistableMinInstance final : public MinInstance<IsMin, T>, public persistence::DirtyableObject {
  using Instance = MinInstance<IsMin, T>;
  using Store = typename Instance::Store;

 public:
  template <class Source, class Visitor>
  PersistableMinInstance(Source source, Visitor& v) : Instance(source, v) {
    persistence::initPersistentIdentity(*this, v);
    if constexpr (persistence::isRecovery<Visitor>) {
      if (v.args.owner != nullptr) mutating(v.args.owner);
    } else if constexpr (!std::is_same_v<std::remove_const_t<Visitor>, zavuvivivu::visitors::Initialise>) {
      // A copy's values have no rows under its new id yet.
      for (const auto& entry : this->valueCounts) changedValues.insert(changedValues.end(), entry.first);
    }
  }

  ~PersistableMinInstance() override {
    persistence::removeRowsOfDyingValue(*this, [this] {
      MThread* owner = this->getOwner();
      this->preDestroy(owner, typeOf()->table);
      if (owner == nullptr || !owner->isNotInContext()) {
        Store::removeValues(typeOf()->valueTable, *this, this->valueCounts, changedValues);
      }
    });
  }

  using Instance::mutating;
  void mutating(MThread* owner) override { persistence::noteChangedBy(owner, *this); }

  void dirty(MThread* thread, typename Instance::Value x, bool /*added*/) override {
    mutating(thread);
    changedValues.insert(x);
  }

  void persistImpl() override {
    Store::persistImpl(this->getOwner(), typeOf(), typeOf()->valueTable, *this, this->valueCounts, changedValues);
  }

  typename Store::Changed changedValues;

 private:
  MinMaxTypeOf<IsMin, T>* typeOf() const { return static_cast<MinMaxTypeOf<IsMin, T>*>(this->getType()); }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
