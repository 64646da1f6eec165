// StreamEventExpression: a listener that feeds a flow of its monitor
// instance's stream-query network instead of running an action (the input
// of a stream query made from an event expression).
//
// attach() hands the listener to the instance's network, which keeps it
// (and deletes it with itself).
//
// Thread safety: used by the thread that runs (or recovers) the instance.
#ifndef VQENGINE_EXECUTION_STREAMEVENTEXPRESSION_H
#define VQENGINE_EXECUTION_STREAMEVENTEXPRESSION_H

#include <cstdint>

#include "events/ZavuvivivuEventExpression.h"
#include "runtime/PersistentObject.h"

namespace com::veloq::zavuvivivu {

namespace esq {
class Flow;
}  // namespace esq

// Its persistent object part stands in for the persistent form of
// stream-query inputs, which the stream-query runtime brings.
class StreamEventExpression : public ZavuvivivuEventExpression, public persistence::PersistentObject {
 public:
  StreamEventExpression(ZavuvivivuTypeDependent* owner, MThread* instance, uint32_t index, Context* context,
                        esq::Flow* flow)
      : ZavuvivivuEventExpression(owner, instance, index, context, false), flow_(flow) {}

  // Joins the instance's network (made when it has none).
  void attach();
  esq::Flow* getFlow() const { return flow_; }

 private:
  esq::Flow* flow_;
};

}  // namespace com::veloq::zavuvivivu

#endif
