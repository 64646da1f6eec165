// Triggerable: the receiver of an embedded event expression's firings (the
// Java listener object of an application inside the engine).
//
// An expression and its Triggerable point at each other; whichever ends
// first tells the other, which then ends too: the expression's destructor
// calls deadEventExpression once, and a Triggerable that goes first calls
// the expression's deadTriggerable.
//
// Thread safety: called on the main context's thread only.
#ifndef VQENGINE_JAVA_EXPRESSIONS_TRIGGERABLE_H
#define VQENGINE_JAVA_EXPRESSIONS_TRIGGERABLE_H

#include "execution/Continuation.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class EmbeddedEventExpressionBase;
class ZavuvivivuEvent;

class Triggerable {
 public:
  virtual ~Triggerable() = default;
  // One firing: the coassignment names and one event per coassignment slot
  // (null where none was captured). The events are the caller's and freed
  // after the call.
  virtual Result<bool> trigger(vqtl::Vector<const char*>& names, vqtl::Vector<ZavuvivivuEvent*>& events) = 0;
  // The expression is being destroyed; it must not be used again.
  virtual void deadEventExpression(EmbeddedEventExpressionBase* expression) = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
