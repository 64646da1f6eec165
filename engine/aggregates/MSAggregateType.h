// MSAggregateType: the AggregateType of an aggregate function declared in
// ROZ. Its routines "init", "add", "remove" and "value" are the
// declaration's ROZ actions and its members the declaration's state
// variables; the checker creates it under the declaration's family.
//
// Instances are not made yet: a value of the type is the null reference,
// written as nothing, and text is never read into one.
//
// Thread safety: as AggregateType.
#ifndef VQENGINE_AGGREGATES_MSAGGREGATETYPE_H
#define VQENGINE_AGGREGATES_MSAGGREGATETYPE_H

#include "aggregates/AggregateType.h"

namespace com::veloq::zavuvivivu::esq {

class MSAggregateType : public AggregateType {
 public:
  MSAggregateType(AggregateFamily* family, const Sig& sig, ZavuvivivuType* returnType)
      : AggregateType(family, sig, returnType) {}

  // The null reference.
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  // Writes nothing.
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  // Clears out, then throws ZavuvivivuException ("OtherInternalException").
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  using AggregateType::parse;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
