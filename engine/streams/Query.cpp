#include "streams/Query.h"

#include "streams/Flow.h"

namespace com::veloq::zavuvivivu::esq {

void Query::dropUse(MThread* instance) {
  if (--liveness_ != 0 || lifetimeFlow_ == nullptr) return;
  Flow* flow = lifetimeFlow_;
  lifetimeFlow_ = nullptr;
  flow->quit(instance);
}

}  // namespace com::veloq::zavuvivivu::esq
