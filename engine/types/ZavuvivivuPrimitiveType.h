// ZavuvivivuPrimitiveType: the base of the types whose values live in the
// value slot itself (integer, float, boolean, decimal).
//
// It groups these types in the class tree and adds nothing of its own; each
// subclass sets its flags (isPrimitive, no mutability, its index kind) and
// implements every value operation directly on the slot.
//
// Thread safety: as ZavuvivivuType.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUPRIMITIVETYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUPRIMITIVETYPE_H

#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuPrimitiveType : public ZavuvivivuType {
 public:
  using ZavuvivivuType::ZavuvivivuType;
};

}  // namespace com::veloq::zavuvivivu

#endif
