// PersistentEventExpression<esq::StreamEventExpression>: the stream source
// of a persistent monitor instance (StreamEventExpression::make picks it
// for such an instance). Besides being a source it is a persistent object
// with one row of its description's listener table: the header, the
// listener identity, the id of the persistent flow it writes ("+flowId"),
// then the saved template values, as the other persistent listeners save
// them. Its trees are PersistentTrees with rows of their own.
//
//   new PersistentEventExpression<esq::StreamEventExpression>(type, mt, i, ctx, stream);
//     // a new object id, dirty; the network row is due again
//   new PersistentEventExpression<esq::StreamEventExpression>(type, mt, i, ctx, flow, id);
//     // recovery: on the flow of the row's flow id, under the row's id;
//     // recoverValues (phase 2) rebuilds the values and the listener
//
// The row goes (at the next snapshot) when the source ends, whichever way
// it ends (the stream quit, its flow gone, the instance gone): the removal
// is recorded once.
//
// Thread safety: as StreamEventExpression; persistImpl runs in a snapshot
// while the context is suspended.
#ifndef VQENGINE_STREAMS_PERSISTENTSTREAMEVENTEXPRESSION_H
#define VQENGINE_STREAMS_PERSISTENTSTREAMEVENTEXPRESSION_H

#include <cstdint>
#include <vector>

#include "events/PersistentEventExpression.h"
#include "runtime/DirtyableObject.h"
#include "streams/network/StreamEventExpression.h"

namespace com::veloq::zavuvivivu {

template <>
class PersistentEventExpression<esq::StreamEventExpression> : public esq::StreamEventExpression,
                                                             public persistence::DirtyableObject {
 public:
  // A new source writing into the flow of stream.
  PersistentEventExpression(ZavuvivivuTypeDependent* type, MThread* instance, uint32_t index, Context* context,
                            ZavuvivivuStream* stream);
  // A recovered source on flow, with the object id of its row; clean.
  PersistentEventExpression(ZavuvivivuTypeDependent* type, MThread* instance, uint32_t index, Context* context,
                            esq::Flow* flow, uint64_t objectId);
  ~PersistentEventExpression() override;

  ZavuvivivuValue* initialise(ZavuvivivuValue* stackTop, ZavuvivivuValue* locals) override;
  EventExpressionNode* createTree(EventExpressionNode* root) override;
  void persistImpl() override;
  void recoverValues(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* objects) override;

  const std::vector<ZavuvivivuValue>& getSavedValues() const { return saved_; }

 protected:
  void preDelete() override;

 private:
  std::vector<ZavuvivivuValue> saved_;
  // The removal of the row is recorded (several ways of ending call it).
  bool rowRemoved_ = false;
};

}  // namespace com::veloq::zavuvivivu

#endif
