#include "events/PersistentTree.h"

namespace com::veloq::zavuvivivu {

PersistentTree::PersistentTree(uint64_t id, EventExpressionNode* tree, EventExpression* listener)
    : PersistentObject(id), tree_(tree), listener_(listener) {}

EventExpressionNode* PersistentTree::copy(EventExpression* listener) {
  return new PersistentTree(getObjId(), tree_->copy(listener), listener);
}

void PersistentTree::populateSubListenerSchema(persistence::Schema& schema, EventExpressionInfo& info) {
  tree_->populateSubListenerSchema(schema, info);
}

void PersistentTree::recoverRefValues(persistence::TypedValuesIterator& values) { tree_->recoverRefValues(values); }

void PersistentTree::rebuildReferences(persistence::RecoveredObjects* recovered) {
  tree_->rebuildReferences(recovered);
}

}  // namespace com::veloq::zavuvivivu
