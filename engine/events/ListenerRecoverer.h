// ListenerRecoverer and ListenerRefRecoverer: the two walks over the
// listeners table of one event-expression definition of a persistent owner
// (table "<owner>.<definition>:Listeners"), each handed to
// Table<ObjectHeader>::recoverObjects.
//
// First phase (ListenerRecoverer), per row whose monitor instance is being
// recovered (rows of other instances are ignored):
//   - a stream listener: the instance's network (made when missing) gives
//     the flow of the row's "+flowId" (second user cell); the persistent
//     stream source for (owner, instance, index, context, flow) with the
//     row's object id joins the network, marks the network's row due, and
//     is handed to the MThreadRecoverer with its row (its values and
//     listener rebuilt in "Phase2 Objects");
//   - any other listener: the persistent listener for (owner, instance,
//     index, context) registered with the instance, with the row's object
//     id, enters the recovered-object map under its id and rebuilds itself
//     from the row at once (PersistentEventExpression::recoverValues).
// Second phase (ListenerRefRecoverer, not run for stream listeners), per
// row: the listener of the row's object id reconnects its references. Rows
// of instances that were not recovered are skipped, as in the first phase;
// a row of a recovered instance whose listener is missing (a damaged store)
// raises PersistenceException naming the table and the row.
//
// Thread safety: used by the one recovering thread, one walk at a time.
#ifndef VQENGINE_EVENTS_LISTENERRECOVERER_H
#define VQENGINE_EVENTS_LISTENERRECOVERER_H

#include <cstdint>

#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu {

class EventExpressionInfo;
class MThreadRecoverer;
class ZavuvivivuTypeDependent;

class ListenerRecoverer {
 public:
  ListenerRecoverer(EventExpressionInfo* info, MThreadRecoverer& recoverer, ZavuvivivuTypeDependent* owner,
                    uint32_t index)
      : info(info), recoverer(recoverer), owner(owner), index(index) {}

  void recover(const persistence::ObjectHeader& header, persistence::TypedValuesImpl<8, 1>&& row,
               persistence::Table<persistence::ObjectHeader>& table);

  EventExpressionInfo* info;
  MThreadRecoverer& recoverer;
  ZavuvivivuTypeDependent* owner;
  uint32_t index;
};

class ListenerRefRecoverer {
 public:
  ListenerRefRecoverer(EventExpressionInfo* info, MThreadRecoverer& recoverer, ZavuvivivuTypeDependent* owner)
      : info(info), recoverer(recoverer), owner(owner) {}

  void recover(const persistence::ObjectHeader& header, persistence::TypedValuesImpl<8, 1>&& row,
               persistence::Table<persistence::ObjectHeader>& table);

  EventExpressionInfo* info;
  MThreadRecoverer& recoverer;
  ZavuvivivuTypeDependent* owner;
};

// The id in a reference cell of a recovered row: a ReferenceOrString cell
// holds "r:" and the decimal id, any other kind the id itself (0 for a
// cell the row does not have). Raises PersistenceException naming the table
// and the row for a text that is not a reference.
uint64_t referenceCell(const persistence::TypedValuesImpl<8, 1>& row, unsigned index,
                       const persistence::Table<persistence::ObjectHeader>& table);

}  // namespace com::veloq::zavuvivivu

#endif
