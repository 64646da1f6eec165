// SubListenerRecoverer and SubListenerRefRecoverer: the two walks over the
// sub-listeners table of one event-expression definition of a persistent
// owner (table "<owner>.<definition>:SubListeners"), each handed to
// Table<ObjectHeader>::recoverObjects after the listeners walk of the same
// phase and definition.
//
// First phase (SubListenerRecoverer), per row whose monitor instance is
// being recovered: the listener named by the row's "+Listener" (first user
// cell) is looked up among the recovered objects; a PersistentTree with the
// row's object id over a copy of the definition's root node for that
// listener is added to the listener, entered in the recovered-object map,
// reads its columns from the row (from the first user cell) and is recorded
// in the instance's recovery record (MThreadRecovery::addListener). A row
// whose listener id is 0, not recovered or not a listener cannot be
// attached: it is ignored with a WARN.
// Second phase (SubListenerRefRecoverer), per row: the tree of the row's
// object id reconnects its references. Rows that the first phase ignored
// are skipped; a row that should have been attached but whose tree is
// missing (a damaged store) raises PersistenceException naming the table
// and the row.
//
// Thread safety: used by the one recovering thread, one walk at a time.
#ifndef VQENGINE_EVENTS_SUBLISTENERRECOVERER_H
#define VQENGINE_EVENTS_SUBLISTENERRECOVERER_H

#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu {

class EventExpressionInfo;
class MThreadRecoverer;
class ZavuvivivuTypeDependent;

class SubListenerRecoverer {
 public:
  SubListenerRecoverer(EventExpressionInfo* info, MThreadRecoverer& recoverer, ZavuvivivuTypeDependent* owner)
      : info(info), recoverer(recoverer), owner(owner) {}

  void recover(const persistence::ObjectHeader& header, persistence::TypedValuesImpl<8, 1>&& row,
               persistence::Table<persistence::ObjectHeader>& table);

  EventExpressionInfo* info;
  MThreadRecoverer& recoverer;
  ZavuvivivuTypeDependent* owner;
};

class SubListenerRefRecoverer {
 public:
  SubListenerRefRecoverer(EventExpressionInfo* info, MThreadRecoverer& recoverer, ZavuvivivuTypeDependent* owner)
      : info(info), recoverer(recoverer), owner(owner) {}

  void recover(const persistence::ObjectHeader& header, persistence::TypedValuesImpl<8, 1>&& row,
               persistence::Table<persistence::ObjectHeader>& table);

  EventExpressionInfo* info;
  MThreadRecoverer& recoverer;
  ZavuvivivuTypeDependent* owner;
};

}  // namespace com::veloq::zavuvivivu

#endif
