// ZavuvivivuListener::ForEventExpression: the ROZ listener value of an `on`
// statement, the handle on one listener instance (ZavuvivivuEventExpression).
//
//   auto* value = MakeInstance<ZavuvivivuListener::ForEventExpression>(listenerType, visitors::Initialise(args));
//   value->attach(expression);        // registered with the expression
//   value->quit(instance);            // ends the listener; the value is empty
//
// The value and the expression know each other while both live: the
// expression clears the value (clear) when it ends on its own or is quit,
// and the value detaches itself when it dies first. An empty value (no
// expression) is not set, serialises to the empty string and quits nothing.
//
// The persistent variant (PersistentEventExpressionListener) keeps one row
// in the "+listener_eventexpression" table: "+eventId", the persistent id of
// the listener instance, 0 when empty. It is recorded as new when made and
// as changed whenever the value empties. In recovery the row's id is looked
// up among the recovered objects and the value attaches to that listener
// again; an id that was not recovered leaves the value empty (with a WARN).
//
// Thread safety: as every object value; used by its owner's thread.
#ifndef VQENGINE_TYPES_LISTENERFOREVENTEXPRESSION_H
#define VQENGINE_TYPES_LISTENERFOREVENTEXPRESSION_H

#include <memory>

#include "runtime/ObjectHeader.h"
#include "types/ZavuvivivuListener.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEventExpression;

class ZavuvivivuListener::ForEventExpression : public ZavuvivivuListener {
 public:
  using PersistentType =
      persistence::Persistent<ForEventExpression, ZavuvivivuListenerType, persistence::DirtyableObject>;

  using ZavuvivivuListener::ZavuvivivuListener;
  // Detaches from the expression it still holds.
  ~ForEventExpression() override;

  // Holds expression (null: nothing) and registers with it.
  void attach(ZavuvivivuEventExpression* expression);
  ZavuvivivuEventExpression* getExpression() const { return expression_; }

  // Whether the expression is present.
  bool isSet() override { return expression_ != nullptr; }
  // The expression's serialised text; the static empty string when empty.
  ZavuvivivuValue serialise(MThread* instance) override;
  // Ends the listener instance (del), then detaches if still attached.
  void quit(MThread* instance) override;
  // " (event-expression <id>)" or " (event-expression null)".
  void toStringDebug(visitors::ToString& v) override;
  // The expression has gone: the value empties (and a persistent value
  // records its changed row).
  void clear() override;

  // Rows of the persistent variant: the type's event-expression table.
  static std::shared_ptr<persistence::Table<persistence::ObjectHeader> >& persistenceTable(
      ZavuvivivuListenerType* type);
  // "+eventId": the expression's persistent id, 0 when empty.
  void writeRow(persistence::TypedValuesImpl<8, 1>& row);
  // Attaches to the recovered listener of the row's "+eventId".
  void readRow(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered);

 private:
  ZavuvivivuEventExpression* expression_ = nullptr;
};

// The event-expression listener value of a persistent owner.
using PersistentEventExpressionListener = ZavuvivivuListener::ForEventExpression::PersistentType;

}  // namespace com::veloq::zavuvivivu

#endif
