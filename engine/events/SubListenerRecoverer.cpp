/*
 * Rebuilds the sub-listeners of recovered event-expression listeners in two passes over the same
 * table. The first creates a tree for each usable row and registers it under its object id; the
 * second finds it there by that id and reconnects its references. Both go through listenerOf, so
 * they use the same test for which rows have a listener.
 */
#include "events/SubListenerRecoverer.h"

#include <string>

#include "events/EventExpressionNode.h"
#include "events/PersistentTree.h"
#include "events/ZavuvivivuEventExpression.h"
#include "execution/MThreadRecoverer.h"
#include "execution/MThreadRecovery.h"
#include "runtime/EngineLogger.h"
#include "runtime/PersistenceException.h"
#include "runtime/TypedValuesIterator.h"
#include "types/EventExpressionInfo.h"
#include "events/ListenerRecoverer.h"

namespace com::veloq::zavuvivivu {

using persistence::ObjectHeader;
using persistence::PersistenceException;
using persistence::Table;
using persistence::TypedValuesImpl;

namespace {

// The recovered listener a sub-listener row belongs to, or null when the row
// cannot be attached.
ZavuvivivuEventExpression* listenerOf(const TypedValuesImpl<8, 1>& row, const Table<ObjectHeader>& table,
                                      MThreadRecoverer& recoverer) {
  // An id of 0 means no listener. dynamic_cast yields null both for an absent object and for one
  // of another type, so callers need a single test.
  uint64_t listenerId = referenceCell(row, 0, table);
  if (listenerId == 0) return nullptr;
  return dynamic_cast<ZavuvivivuEventExpression*>(recoverer.find(listenerId));
}

}  // namespace

void SubListenerRecoverer::recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&& row,
                                   Table<ObjectHeader>& table) {
  if (recoverer.findInstance(header.mthreadId) == nullptr) return;
  ZavuvivivuEventExpression* listener = listenerOf(row, table, recoverer);
  if (listener == nullptr) {
    engineLog(logging::LoggingService::WARN,
              "Internal error: skipping sub-listener %llu of table %s: its listener %llu was not recovered",
              static_cast<unsigned long long>(header.objId), table.getSchema().getName().c_str(),
              static_cast<unsigned long long>(referenceCell(row, 0, table)));
    return;
  }
  auto* tree = new PersistentTree(header.objId, info->root->copy(listener), listener);
  listener->addTree(tree);
  recoverer.add(header.objId, tree);
  persistence::TypedValuesIterator values{0, &row};
  tree->recoverRefValues(values);
  recoverer.getRecovery(header.mthreadId).addListener(tree);
}

void SubListenerRefRecoverer::recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&& row,
                                      Table<ObjectHeader>& table) {
  if (recoverer.findInstance(header.mthreadId) == nullptr) return;
  if (listenerOf(row, table, recoverer) == nullptr) return;  // ignored in the first phase
  auto* tree = dynamic_cast<PersistentTree*>(recoverer.find(header.objId));
  // Reached only for a row whose instance and listener were both recovered, so a missing tree
  // means the first pass did not register one, and recovery stops instead of going on with a gap.
  if (tree == nullptr) {
    throw PersistenceException(table, row, "No recovered sub-listener for object id " + std::to_string(header.objId));
  }
  tree->rebuildReferences(&recoverer);
}

}  // namespace com::veloq::zavuvivivu
