// ZavuvivivuAction: a routine compiled from ROZ source.
//
// Thread safety: as ZavuvivivuRoutine.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUACTION_H
#define VQENGINE_TYPES_ZAVUVIVIVUACTION_H

#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuAction : public ZavuvivivuRoutine {
 public:
  using ZavuvivivuRoutine::ZavuvivivuRoutine;
};

}  // namespace com::veloq::zavuvivivu

#endif
