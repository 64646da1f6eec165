// esq::SecondTableAggregateType<X> and the type classes over it: MinType
// and MaxType (and TraverseType, the first, last and nth types, in
// TraverseType.h). They are BuiltinAggregateType<X>
// with a "remove" routine, item metadata where the aggregate keeps some
// (first, last and nth: "add" returns an integer that "remove" takes back),
// and a
// second persistence table handle for the per-item state their instances
// will keep; it is empty until the aggregate's own schema opens it.
//
//   new MinType<traits::IntegerTraits>(family, sig, ZavuvivivuType::integerType);
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_SECONDTABLEAGGREGATETYPE_H
#define VQENGINE_AGGREGATES_SECONDTABLEAGGREGATETYPE_H

#include <memory>

#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"
#include "aggregates/PendingAggregateInstance.h"

namespace com::veloq::zavuvivivu::esq {

template <class X>
class SecondTableAggregateType : public BuiltinAggregateType<X> {
 public:
  SecondTableAggregateType(AggregateFamily* family, const AggregateType::Sig& sig, ZavuvivivuType* result,
                           ZavuvivivuType* metadata = nullptr)
      : BuiltinAggregateType<X>(family, sig, result, false, metadata) {}

  std::shared_ptr<persistence::Table<persistence::ObjectHeader>> secondTable;
};

template <class T>
class MinType : public SecondTableAggregateType<MinInstance<true, T>> {
 public:
  MinType(AggregateFamily* family, const AggregateType::Sig& sig, ZavuvivivuType* result)
      : SecondTableAggregateType<MinInstance<true, T>>(family, sig, result) {}
};

template <class T>
class MaxType : public SecondTableAggregateType<MinInstance<false, T>> {
 public:
  MaxType(AggregateFamily* family, const AggregateType::Sig& sig, ZavuvivivuType* result)
      : SecondTableAggregateType<MinInstance<false, T>>(family, sig, result) {}
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
