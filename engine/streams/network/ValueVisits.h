// esq::visitValue: one value of a known ROZ type under one of the object
// walks of a stream network, for whatever holds values outside the
// object model (parameter storage, the values nodes keep in interests or
// buffers).
//
//   visitValue(visitor, itemType, slot);   // Mark may replace slot by its copy
//
// A primitive type's values and empty objects are not visited;
// ReachesViaAny looks only into types whose values may hold an `any`. Mark
// relocates an object not yet marked through its type's mark function;
// SetIndexRecursively, EstimateSizeCount, ObjectRecovery (unless the
// object's index is 1) and ReachesViaAny (until reached) hand the walk to
// the object.
//
// Thread safety: as the walk's.
#ifndef VQENGINE_STREAMS_VALUEVISITS_H
#define VQENGINE_STREAMS_VALUEVISITS_H

#include "streams/network/Visitors.h"

namespace com::veloq::zavuvivivu::esq {

template <class Visitor>
void visitValue(Visitor& visitor, ZavuvivivuType* type, ZavuvivivuValue& slot);

}  // namespace com::veloq::zavuvivivu::esq

#endif
