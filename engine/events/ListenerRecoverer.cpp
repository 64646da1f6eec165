/*
 * Rebuilds the persisted listeners of one definition in two passes that share state only through
 * the MThreadRecoverer. The first pass makes each listener and files it there under its row's
 * object id. The second finds it again by that id and connects its references, so it has to run
 * after the first.
 */
#include "events/ListenerRecoverer.h"

#include <utility>

#include "events/PersistentEventExpression.h"
#include "execution/MThread.h"
#include "execution/StreamRuntime.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/PersistenceException.h"
#include "runtime/TypeDisc.h"
#include "types/EventExpressionInfo.h"

namespace com::veloq::zavuvivivu {

using persistence::ObjectHeader;
using persistence::PersistenceException;
using persistence::Table;
using persistence::TypedValuesImpl;

uint64_t referenceCell(const TypedValuesImpl<8, 1>& row, unsigned index, const Table<ObjectHeader>& table) {
  if (index >= row.size()) return 0;
  // Only the reference kind is parsed as text: "r:42" gives 42, while a cell of another kind
  // holding 42 is returned unchanged.
  if (row.getTypes()[index] != persistence::REFERENCE_OR_STRING) return row[index].u;
  uint64_t id = 0;
  if (!persistence::detail::parseReferenceText(row[index].s, id)) {
    throw PersistenceException(table, row, "Malformed reference in a listener row");
  }
  return id;
}

void ListenerRecoverer::recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&& row, Table<ObjectHeader>&) {
  MThread* instance = recoverer.findInstance(header.mthreadId);
  if (instance == nullptr) return;
  if (info->isStreamListener) {
    // The row is moved away here, so this branch must return before the code below reads it.
    streamRuntime().recoverStreamSource(recoverer, *instance, owner, index, header, std::move(row));
    return;
  }
  auto* listener =
      new PersistentEventExpression<ZavuvivivuEventExpression>(owner, instance, index, instance->getContext(),
                                                              header.objId);
  // Filed under the stored id, which is the key the second pass looks up.
  recoverer.add(header.objId, listener);
  listener->recoverValues(row, &recoverer);
}

void ListenerRefRecoverer::recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&& row,
                                   Table<ObjectHeader>& table) {
  // Rows the first phase ignored: their instance was not recovered.
  if (recoverer.findInstance(header.mthreadId) == nullptr) return;
  // The cast gives null both for an id that was never filed and for an object that is no listener,
  // so both end in the exception below.
  auto* listener = dynamic_cast<ZavuvivivuEventExpression*>(recoverer.find(header.objId));
  if (listener == nullptr) {
    throw PersistenceException(table, row, "No recovered listener for object id " + std::to_string(header.objId));
  }
  listener->rebuildReferences(&recoverer);
}

}  // namespace com::veloq::zavuvivivu
