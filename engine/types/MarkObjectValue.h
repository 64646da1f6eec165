// markObjectValue: the mark function of plain object values, which a type
// without a mark function of its own gives the collector (GCState).
//
//   MarkFunction mark = ZavuvivivuObjectBaseType::markFunctionOf(type);  // often this one
//
// Thread safety: as GCState: the owner's thread, during one collection.
#ifndef VQENGINE_TYPES_MARKOBJECTVALUE_H
#define VQENGINE_TYPES_MARKOBJECTVALUE_H

#include "execution/GCState.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuObjectBase;
class ZavuvivivuType;

// The mark function of object types: null stays null, anything else is the
// result of the object's mark(state). A sequence or dictionary first
// records its size (updateContainerSize) unless the collection searches no
// container.
ZavuvivivuObjectBase* markObjectValue(ZavuvivivuType* type, ZavuvivivuValue value, GCState& state);

}  // namespace com::veloq::zavuvivivu

#endif
