// ZavuvivivuMethod: a built-in method of a type, registered on the type at
// start-up.
//
// Thread safety: as ZavuvivivuRoutine.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUMETHOD_H
#define VQENGINE_TYPES_ZAVUVIVIVUMETHOD_H

#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuMethod : public ZavuvivivuRoutine {
 public:
  using ZavuvivivuRoutine::ZavuvivivuRoutine;
};

}  // namespace com::veloq::zavuvivivu

#endif
