/*
 * Puts a persistent wrapper around a listener's event tree and passes evaluation, printing and
 * recovery on to the wrapped operand. A new tree registers with the listener's monitor instance, a
 * firing leaf marks it dirty again through mutating, and persistImpl then writes the listener's id
 * followed by the operand's values into the sub-listener table. Writing and reading must keep that
 * cell order. The listener is used until the tree is destroyed, so it has to outlive the tree.
 */
#include "events/PersistentTree.h"

#include "events/EventExpression.h"
#include "execution/MThread.h"
#include "runtime/ObjectCounter.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
#include "types/EventExpressionInfo.h"

namespace com::veloq::zavuvivivu {

using persistence::ObjectHeader;
using persistence::TypedValuesImpl;
using persistence::TypedValuesIterator;

namespace {

// The sub-listener table of listener's description; null when it has none.
const EventExpressionInfo::ListenerTable* subListenerTable(EventExpression* listener) {
  EventExpressionInfo* info = listener != nullptr ? listener->getInfo() : nullptr;
  return info != nullptr && info->subListenersTable != nullptr ? &info->subListenersTable : nullptr;
}

MThread* ownerOf(EventExpression* listener) { return listener != nullptr ? listener->getMThread() : nullptr; }

}  // namespace

PersistentTree::PersistentTree(EventExpressionNode* tree, EventExpression* listener)
    : UnaryNode(tree), listener_(listener) {
  // The persistent id is drawn first, because the node identity copies it and the owner should see
  // a tree that already has its id.
  setObjId(static_cast<uint64_t>(nextId()));
  id_ = static_cast<int64_t>(getObjId());
  if (MThread* owner = ownerOf(listener)) owner->addNewObject(this);
  child_->setRoot(this);
}

PersistentTree::PersistentTree(uint64_t id, EventExpressionNode* tree, EventExpression* listener)
    : UnaryNode(tree), DirtyableObject(id), listener_(listener) {
  // There is no registration as new here: the row is already in the table, and the tree is written
  // again only after mutating marks it.
  id_ = static_cast<int64_t>(getObjId());
  if (listener != nullptr) child_->setRoot(this);
}

PersistentTree::~PersistentTree() {
  // The listener is asked for its instance and description here, so it must still be alive when
  // its trees are deleted.
  MThread* owner = ownerOf(listener_);
  if (const EventExpressionInfo::ListenerTable* table = subListenerTable(listener_)) {
    preDestroy(owner, *table);
  } else if (owner != nullptr && owner->getContainerState() != nullptr) {
    // No table to remove a row from, but the owner must not keep a dirty
    // entry for a tree that is gone.
    owner->getContainerState()->dirty.remove(this);
    clearDirty();
  }
}

uint8_t PersistentTree::evaluate(bool recovering) { return child_->evaluate(recovering); }

PersistentTree* PersistentTree::around(EventExpressionNode* source, EventExpression* listener) {
  // The source is copied, not taken over, so it stays with the caller.
  EventExpressionNode* tree = source->copy(listener);
  try {
    return new PersistentTree(tree, listener);
  } catch (...) {
    delete tree;
    throw;
  }
}

// Wraps a copy of the operand, not of this node; copying the node itself would put one persistent
// wrapper inside another.
EventExpressionNode* PersistentTree::copy(EventExpression* listener) { return around(child_, listener); }

Result<void> PersistentTree::treeTriggered(EventExpression* listener) {
  if (child_->isRepeating()) return child_->treeTriggered(listener);
  // The base version is called on this node and not on the operand, because the wrapper is what
  // the listener holds and what has to end.
  return EventExpressionNode::treeTriggered(listener);
}

bool PersistentTree::isRepeating() { return child_->isRepeating(); }

void PersistentTree::mutating() {
  // A repeating tree's row does not change when it fires.
  if (child_->isRepeating()) return;
  MThread* owner = ownerOf(listener_);
  // When several leaves fire between two snapshots, only the first adds an entry.
  if (owner != nullptr && !isDirty()) owner->addDirtyObject(this);
}

void PersistentTree::persistValues(TypedValuesIterator& values) {
  // EventExpression does not itself say whether a listener is persistent, so this is found at run
  // time; one that is not gets id 0 in the cell.
  auto* listener = dynamic_cast<persistence::PersistentObject*>(listener_);
  // The listener is no ROZ value: its id goes into the Reference cell as it is.
  values.putId(listener != nullptr ? listener->getObjId() : 0);
  child_->persistValues(values);
}

void PersistentTree::recoverRefValues(TypedValuesIterator& values) {
  // The step matches the one cell persistValues writes ahead of the operand: with the listener's
  // id in cell 0, the first leaf reads cell 1.
  ++values.index;
  child_->recoverRefValues(values);
}

void PersistentTree::rebuildReferences(persistence::RecoveredObjects* recovered) {
  child_->rebuildReferences(recovered);
}

void PersistentTree::toString(StringBuffer& out) { child_->toString(out); }

std::size_t PersistentTree::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  return sizeof(PersistentTree) + child_->estimateSizeCount(counter);
}

void PersistentTree::persistImpl() {
  const EventExpressionInfo::ListenerTable* table = subListenerTable(listener_);
  if (table == nullptr) return;
  const persistence::Schema& schema = (*table)->getSchema();
  ObjectHeader header(ownerOf(listener_), getObjId());
  TypedValuesImpl<8, 1> values(schema.userTypes());
  values.checkSize(schema.userColumnCount());
  // The instance and tree id travel in the header, so the user columns begin at 0.
  TypedValuesIterator cursor{0, &values};
  persistValues(cursor);
  (*table)->updateRow(header, std::move(values));
}

}  // namespace com::veloq::zavuvivivu
