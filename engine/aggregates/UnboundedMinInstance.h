// esq::UnboundedMinInstance<T> and UnboundedMaxInstance<T>: the state of one
// min or max over an unbounded window of T's values (traits::IntegerTraits,
// FloatTraits, DecimalTraits), from which nothing leaves: the best value
// so far and whether there is one. Their types are BuiltinAggregateType
// made with the unbounded flag (no "remove").
//
//   "add"(x)  a float or decimal NaN: nothing (nothing marked dirty); else
//             the first value, or one strictly smaller (min) or greater
//             (max) than the best, replaces it, then full is set, and a
//             persistent owner is told (also when nothing moved). Ties keep
//             the value that came first (+0.0 before -0.0, 1.0 before 1.00)
//   "value"   the best value once full; else 0, the float quiet NaN or
//             the decimal NaN
//
// Fields and columns, in order: "min" (or "max"; Integer, Float or
// Decimal: its 64 bits as they stand, all zero in a fresh instance) and
// "full" (Boolean). The hash folds the flag, the best value's hash word
// (MinMaxElement.h: raw for integers and decimals, 0 for a float zero),
// then full as the mixed 1 or 0; equality and order look at the members
// only (none), so any two instances of one type are equal.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_UNBOUNDEDMININSTANCE_H
#define VQENGINE_AGGREGATES_UNBOUNDEDMININSTANCE_H

#include <cstdint>
#include <tuple>

#include "aggregates/AggregateState.h"
#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"
#include "aggregates/MinMaxElement.h"

namespace com::veloq::zavuvivivu::esq {

namespace details {

// The best value as a field: its bits as they are, hashed as the element.
template <class Traits>
struct ExtremeField : Traits {
  static uint64_t hashWord(typename Traits::Value x) { return MinMaxElement<Traits>::hashWord(x); }
};

// The "full" field.
struct FullField {
  static constexpr persistence::TypeDisc kColumn = persistence::BOOLEAN;
  static uint64_t bits(bool b) { return b ? 1 : 0; }
  static bool fromBits(uint64_t w) { return w != 0; }
  static uint64_t hashWord(bool b) { return ZavuvivivuPrimitiveType::mixHash(bits(b)); }
};

// The fields of S (see the file comment): S names its best value's column
// (kColumn) and member (best()); the members alone decide equality.
template <class S, class Traits>
struct UnboundedState : AggregateState<S> {
  using Value = typename Traits::Value;
  static constexpr auto fields() {
    return std::make_tuple(AggregateState<S>::template field<Value, ExtremeField<Traits>>(S::kColumn, S::best()),
                           AggregateState<S>::template field<bool, FullField>("full", &S::full));
  }
  static bool equal(const S&, const S&) { return true; }
  static int compare(const S&, const S&) { return 0; }
};

template <class Traits>
struct UnboundedMinState : UnboundedState<UnboundedMinState<Traits>, Traits> {
  static constexpr const char* kColumn = "min";
  static constexpr auto best() { return &UnboundedMinState::min; }
  typename Traits::Value min = Traits::fromBits(0);
  bool full = false;
};

template <class Traits>
struct UnboundedMaxState : UnboundedState<UnboundedMaxState<Traits>, Traits> {
  static constexpr const char* kColumn = "max";
  static constexpr auto best() { return &UnboundedMaxState::max; }
  typename Traits::Value max = Traits::fromBits(0);
  bool full = false;
};

}  // namespace details

// X the instance class, State its fields, IsMin the direction.
template <class X, class State, bool IsMin, class Traits>
class UnboundedExtremeInstance : public BuiltinAggregateInstance<X, State> {
  using Base = BuiltinAggregateInstance<X, State>;
  using Element = details::MinMaxElement<Traits>;

 public:
  using Base::Base;

  static ZavuvivivuValue add(X* self, MThread* thread, ZavuvivivuValue* args) {
    const typename Element::Value x = Element::read(args[0]);
    if (Element::isNaN(x)) return ZavuvivivuValue();
    auto& best = self->state.*State::best();
    if (!self->state.full || (IsMin ? Element::less(x, best) : Element::less(best, x))) best = x;
    self->state.full = true;
    self->changed(thread);
    return ZavuvivivuValue();
  }
  // Never registered (nothing leaves an unbounded window); named so that
  // the type's registration, shared with the bounded aggregates, compiles.
  static ZavuvivivuValue remove(X* /*self*/, MThread* /*thread*/, ZavuvivivuValue* /*args*/) {
    return ZavuvivivuValue();
  }
  static ZavuvivivuValue value(X* self, MThread* /*thread*/, ZavuvivivuValue* /*args*/) {
    return Element::write(self->state.full ? self->state.*State::best() : Element::empty());
  }
};

template <class T>
class UnboundedMinInstance
    : public UnboundedExtremeInstance<UnboundedMinInstance<T>, details::UnboundedMinState<T>, true, T> {
 public:
  using UnboundedExtremeInstance<UnboundedMinInstance<T>, details::UnboundedMinState<T>, true,
                                 T>::UnboundedExtremeInstance;
};

template <class T>
class UnboundedMaxInstance
    : public UnboundedExtremeInstance<UnboundedMaxInstance<T>, details::UnboundedMaxState<T>, false, T> {
 public:
  using UnboundedExtremeInstance<UnboundedMaxInstance<T>, details::UnboundedMaxState<T>, false,
                                 T>::UnboundedExtremeInstance;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
