#include "events/PersistentTree.h"

namespace com::veloq::zavuvivivu {

PersistentTree::PersistentTree(uint64_t id, EventExpressionNode* tree, EventExpression* listener)
    : UnaryNode(tree), PersistentObject(id), listener_(listener) {}

uint8_t PersistentTree::evaluate(bool recovering) { return child_->evaluate(recovering); }

EventExpressionNode* PersistentTree::copy(EventExpression* listener) {
  return new PersistentTree(getObjId(), child_->copy(listener), listener);
}

void PersistentTree::persistValues(persistence::TypedValuesIterator& values) { child_->persistValues(values); }

void PersistentTree::populateSubListenerSchema(persistence::Schema& schema, EventExpressionInfo& info) {
  child_->populateSubListenerSchema(schema, info);
}

void PersistentTree::recoverRefValues(persistence::TypedValuesIterator& values) { child_->recoverRefValues(values); }

void PersistentTree::rebuildReferences(persistence::RecoveredObjects* recovered) {
  child_->rebuildReferences(recovered);
}

}  // namespace com::veloq::zavuvivivu
