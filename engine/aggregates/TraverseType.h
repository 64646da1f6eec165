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

#include <memory>

#include "aggregates/BuiltinAggregateType.h"
#include "aggregates/FirstLastInstance.h"
#include "aggregates/ValueImpl.h"

namespace com::veloq::zavuvivivu::esq {

// "add" returns the item's position, which "remove" takes back.
template <bool Nth, details::Direction D, class T>
class TraverseType : public BuiltinAggregateType<FirstLastInstance<Nth, D, T>> {
  using Base = BuiltinAggregateType<FirstLastInstance<Nth, D, T>>;

 public:
  TraverseType(AggregateFamily* family, const AggregateType::Sig& sig, ZavuvivivuType* result)
      : Base(family, sig, result, false, ZavuvivivuType::integerType) {}

  // The object table (named by the full name), then the item table (the
  // full name and " data"); neither while persistence is disabled. A
  // failure to open the first leaves the second unopened.
  void initPersistenceSchema() override {
    Base::initPersistenceSchema();
    details::ValueImpl<T>::initPersistenceSchema(this->getFullName(), itemTable);
  }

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

  // The item rows of the states (ValueImpl.h); the table stays in the
  // store when the type goes, the object table does not (AggregateType).
  std::shared_ptr<details::ItemTable> itemTable;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
