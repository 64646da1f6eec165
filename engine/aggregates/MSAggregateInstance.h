// MSAggregateInstance: the state of one use of an aggregate function
// declared in ROZ: one slot per state variable of its MSAggregateType, in
// declaration order, which the declaration's actions read and write (see
// AggregateInstance.h for the slots and the flag).
//
//   ZavuvivivuValue state;
//   aggregateType->initialise(state, MThread::getCorrObjConsArgs(owner));   // every member its default
//
// The object-model walks are the scaffold's (ObjectScaffold.h) over the
// members, skipping null slots and members of primitive type. Recovery of
// a graph also hands the instance to the recovery pass when its type has
// the routine being looked for. Persistent monitor instances get the
// persistent variant (Persistent.h), whose row holds one cell per member.
//
// Text form: the members' texts one after the other, nothing between them
// (integer members 1 and 2 write "12"); reading accepts blanks between
// member values.
//
// Thread safety: used only by the thread that runs its owner.
#ifndef VQENGINE_AGGREGATES_MSAGGREGATEINSTANCE_H
#define VQENGINE_AGGREGATES_MSAGGREGATEINSTANCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "aggregates/AggregateInstance.h"
#include "types/ObjectScaffold.h"
#include "types/ParseString.h"
#include "types/Persistent.h"
#include "types/ToString.h"

namespace com::veloq::zavuvivivu::esq {

class MSAggregateType;

class MSAggregateInstance : public ObjectScaffold<MSAggregateInstance, AggregateInstance> {
 public:
  using PersistentType = persistence::Persistent<MSAggregateInstance, MSAggregateType>;
  // The bytes the memory profiler counts for one instance: its own size.
  static const uint64_t kProfiledSize;

  // The creation visitors (AggregateInstance.h).
  MSAggregateInstance(ZavuvivivuType* type, const visitors::Initialise& v) : ObjectScaffold(type, v) {}
  MSAggregateInstance(ZavuvivivuType* type, const visitors::RecoveryCreation& v) : ObjectScaffold(type, v) {}
  MSAggregateInstance(MSAggregateInstance* source, const visitors::CopyAcyclic& v) : ObjectScaffold(source, v) {}
  MSAggregateInstance(MSAggregateInstance* source, const visitors::CopyShape& v) : ObjectScaffold(source, v) {}
  MSAggregateInstance(MSAggregateInstance* source, const visitors::CopyForCC& v) : ObjectScaffold(source, v) {}

  // The text written and read (see the file comment).
  void applyVisitor(visitors::ToString& v);
  void applyVisitor(visitors::ParseString& v);

  // Marks the instance, recovers its members, then lists the instance in
  // objects when its type has the routine named routine.
  void deepRecoverObjects(std::vector<ZavuvivivuValue>& objects, const std::string& routine) override;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
