// AggregateType: the ROZ type of one signature of an aggregate function that
// stream-query projections call (count, sum, a user-declared aggregate...),
// the AggregateTypeView the layers below this one see.
//
// A signature is the argument types in call order plus the kind of window
// the aggregate serves. The type is named by its signature's makeName text
// ("(integer)[bounded]", "(float, float)") and sits under its
// AggregateFamily, which groups the signatures of one function name. The
// framework drives a type through its routines "init" (optional), "add",
// "remove" (bounded windows only) and "value", found by name:
//   add(instance, args...)              returns nothing or metadata M
//   remove(instance, args... [, M])     returns nothing
//   value(instance)                     returns the result type
//
// Values of an aggregate type never leave the engine: the data form is a
// fixed text and reading one from data always fails.
//
// Thread safety: as ZavuvivivuType (built and destroyed under the name
// store's change locks, read afterwards without locks).
#ifndef VQENGINE_AGGREGATES_AGGREGATETYPE_H
#define VQENGINE_AGGREGATES_AGGREGATETYPE_H

#include <memory>

#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "types/AggregateTypeView.h"

namespace com::veloq::zavuvivivu::esq {

class AggregateFamily;

class AggregateType : public AggregateTypeView {
 public:
  // Enters the type under family with the name sig.makeName() (a clash is
  // resolved by the name store), not yet active.
  AggregateType(AggregateFamily* family, const Sig& sig, ZavuvivivuType* returnType);
  // Drops the instances' table from the persistence store when it is open.
  ~AggregateType() override;

  const Sig& getSig() const final { return sig; }
  ZavuvivivuType* getReturnType() const final { return returnType; }

  ZavuvivivuRoutine* getInitRoutine() final;
  ZavuvivivuRoutine* getAddRoutine() final;
  ZavuvivivuRoutine* getRemoveRoutine() final;
  ZavuvivivuRoutine* getValueRoutine() final;
  bool usesItemMetadata() final;
  ZavuvivivuType* getMetadataType() final;

  // "This was an aggregate", whatever the value.
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  // Clears out, then throws ZavuvivivuException ("OtherInternalException").
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  using ZavuvivivuType::parse;

  // The persistence table of the instances; empty unless persistence runs.
  std::shared_ptr<persistence::Table<persistence::ObjectHeader>> table;
  Sig sig;
  ZavuvivivuType* returnType;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
