// esq::TraverseType<nth, Direction, Traits>: the aggregate types of first,
// last and nth over bounded windows (FirstLastInstance.h), six of each in
// com.veloq.aggregates, named "(float)[bounded]" ... "(location)[bounded]"
// and, for nth, "(float, integer)[bounded]" ...
//
//   new TraverseType<false, details::backwards, traits::StringTraits>(family, sig, ZavuvivivuType::stringType);
//
// Routines: "add" (type, T[, integer]) -> integer, "remove" (type, T[,
// integer], integer) -> none, both with side effects, and "value" (type) ->
// T; no "init". The types keep the defaults of every type (no equality or
// hash support, not routable), so the engine's guarded comparisons and
// hashes refuse them ("... types do not support equality comparisons");
// the hooks themselves, over no members, find any two states equal, order
// them 0, and hash the members, the flag and the present items. A null
// value counts as an empty state: no text, equal to any, order 0, hash 0.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_TRAVERSETYPE_H
#define VQENGINE_AGGREGATES_TRAVERSETYPE_H

#include <cstdint>

#include "aggregates/FirstLastInstance.h"
#include "aggregates/SecondTableAggregateType.h"

namespace com::veloq::zavuvivivu::esq {

// "add" returns the item's position, which "remove" takes back.
template <bool Nth, details::Direction D, class T>
class TraverseType : public SecondTableAggregateType<FirstLastInstance<Nth, D, T>> {
  using Base = SecondTableAggregateType<FirstLastInstance<Nth, D, T>>;

 public:
  TraverseType(AggregateFamily* family, const AggregateType::Sig& sig, ZavuvivivuType* result)
      : Base(family, sig, result, ZavuvivivuType::integerType) {}

  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override {
    return a.o == nullptr || b.o == nullptr || Base::equalImpl(a, b);
  }
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override {
    return a.o == nullptr || b.o == nullptr ? 0 : Base::compareImpl(a, b);
  }
  uint64_t hashImpl(ZavuvivivuValue v) override {
    if (v.o == nullptr) return 0;
    return static_cast<FirstLastInstance<Nth, D, T>*>(v.o)->foldItems(Base::hashImpl(v));
  }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
