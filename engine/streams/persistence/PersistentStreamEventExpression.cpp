/*
 * Connects a stream source to its persisted row. One constructor makes a new source that gets an
 * object id and is marked dirty; the other takes the id of a stored row. Both mark the instance's
 * network changed, and the remaining methods hand the shared saved values to the helper, from
 * initialisation through snapshot and recovery.
 */
#include "streams/persistence/PersistentStreamEventExpression.h"

#include "execution/Context.h"
#include "execution/MThread.h"
#include "streams/network/Flow.h"

namespace com::veloq::zavuvivivu {

using Source = PersistentEventExpression<esq::StreamEventExpression>;
using Helper = details::PersistentEventExpressionHelper;

Source::PersistentEventExpression(ZavuvivivuTypeDependent* type, MThread* instance, uint32_t index,
                                  Context* context, ZavuvivivuStream* stream)
    : esq::StreamEventExpression(type, instance, index, context, stream) {
  // The id must be settled before initDirty; without a context it comes straight from the shared
  // counter.
  if (context != nullptr) {
    init(*context);
  } else {
    setObjId(Context::nextObjId.fetch_add(1));
  }
  initDirty(MThread::getCorrObjConsArgs(instance));
  Helper::mutateNetwork(instance);
}

Source::PersistentEventExpression(ZavuvivivuTypeDependent* type, MThread* instance, uint32_t index,
                                  Context* context, esq::Flow* flow, uint64_t objectId)
    : esq::StreamEventExpression(type, instance, index, context, flow), DirtyableObject(objectId) {
  // No initDirty here: the object matches its stored row, though the network still becomes due.
  Helper::mutateNetwork(instance);
}

Source::~PersistentEventExpression() { Helper::forget(this, *this, saved_); }

ZavuvivivuValue* Source::initialise(ZavuvivivuValue* stackTop, ZavuvivivuValue* locals) {
  Helper::initialise(this, saved_, stackTop, locals, false);
  return ZavuvivivuEventExpression::initialise(stackTop, locals);
}

EventExpressionNode* Source::createTree(EventExpressionNode* root) { return Helper::createTree(this, root); }

void Source::persistImpl() { Helper::persistImpl(this, *this, saved_, esq::Flow::Persistent::idOf(getFlow())); }

void Source::recoverValues(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* objects) {
  Helper::reinitialise(this, saved_, row, objects);
}

void Source::preDelete() {
  if (rowRemoved_) return;
  // Set before the removal, so a repeated call returns early.
  rowRemoved_ = true;
  Helper::removeRow(this, *this);
}

}  // namespace com::veloq::zavuvivivu
