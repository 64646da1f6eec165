// esq::SecondTableAggregateType<X>, the base of TraverseType (the first,
// last and nth types, in TraverseType.h): a BuiltinAggregateType<X>
// with a "remove" routine, item metadata where the aggregate keeps some
// (first, last and nth: "add" returns an integer that "remove" takes back),
// and a
// second persistence table handle for the per-item state their instances
// will keep; it is empty until the aggregate's own schema opens it.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_SECONDTABLEAGGREGATETYPE_H
#define VQENGINE_AGGREGATES_SECONDTABLEAGGREGATETYPE_H

#include <memory>

#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"

namespace com::veloq::zavuvivivu::esq {

template <class X>
class SecondTableAggregateType : public BuiltinAggregateType<X> {
 public:
  SecondTableAggregateType(AggregateFamily* family, const AggregateType::Sig& sig, ZavuvivivuType* result,
                           ZavuvivivuType* metadata = nullptr)
      : BuiltinAggregateType<X>(family, sig, result, false, metadata) {}

  std::shared_ptr<persistence::Table<persistence::ObjectHeader>> secondTable;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
