// MSAggregateType: the AggregateType of an aggregate function declared in
// ROZ. Its routines "init", "add", "remove" and "value" are the
// declaration's ROZ actions and its members the declaration's state
// variables; the checker creates it under the declaration's family.
//
// Its values are MSAggregateInstance objects (one slot per member). As an
// ROZ type (TypeScaffold.h over the members, in member order):
//   initialise   a new instance, every member its type's default
//   equalImpl    every member pair equal (instances without members are)
//   compareImpl  the first member comparison that is not 0
//   hashImpl     h := 0; per member h := (h << 13 | h >> 19) XOR its hash;
//                last the flag the same way, hashed as a boolean word
//                (0xd3a7101d1b4ebc20 for a member-less instance whose flag
//                is clear, 0x47f9af630b2e90d9 with it set)
//   toString     the members' texts one after the other ("@n" for an
//                instance written before); parse reads them back, blanks
//                allowed between them
//   toData       "This was an aggregate"; reading connectivity data into an
//                aggregate raises "Illegal to try to send an aggregate into
//                a zavuvivivu" (OtherInternalException, AggregateType.h)
//   setEntry, setField
//                raise "Cannot set entries of this type via setEntry or
//                setField method" (IllegalArgumentException); getEntry is
//                null and the reflective lists add nothing
//
// Persistence: while the persistence store is enabled the type keeps one
// table named after it (opened when the type is activated, and again at
// each recovery), the object header then one column per member,
// named after the member and typed by its type; persistent monitor
// instances hold persistent instances, written when dirty at a snapshot
// and re-created from their rows at recovery (rows of monitor instances
// not recovered are skipped).
//
// Thread safety: as AggregateType; instances as MSAggregateInstance.
#ifndef VQENGINE_AGGREGATES_MSAGGREGATETYPE_H
#define VQENGINE_AGGREGATES_MSAGGREGATETYPE_H

#include <cstdint>

#include "aggregates/AggregateType.h"
#include "aggregates/MSAggregateInstance.h"
#include "types/TypeScaffold.h"

namespace com::veloq::zavuvivivu::esq {

class MSAggregateType : public TypeScaffold<MSAggregateType, AggregateType>,
                        public MSAggregateInstance::TypeImplementation {
 public:
  using Value = MSAggregateInstance;

  MSAggregateType(AggregateFamily* family, const Sig& sig, ZavuvivivuType* returnType)
      : TypeScaffold(family, sig, returnType) {}

  // The base's activation, then the instance table: the checker makes a
  // declared aggregate after the built-in types have opened theirs, and a
  // persistent monitor instance using it writes its instances at the next
  // snapshot.
  void activate() override;
  // Opens the instance table (see the file comment), replacing the one
  // held; nothing while persistence is off.
  void initPersistenceSchema() override;
  // The member fold, then the flag (see the file comment); 0 for null.
  uint64_t hashImpl(ZavuvivivuValue v) override;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
