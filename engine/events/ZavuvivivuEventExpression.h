// ZavuvivivuEventExpression: a listener instance of one event-expression
// definition (its owner and index) in one monitor instance, with its
// persistent object id: the object a listeners-table row stands for.
//
// Made with registerWithInstance, the listener is kept (and deleted) by its
// monitor instance (MThread::addListener). Firing runs the definition's
// listener action through the owner (ZavuvivivuTypeDependent::trigger); the
// description gives the coassignment count and, per template, the fields
// the template leaves open (its wildcard bit set). On recovery recoverValues takes
// the listener's row (the captured parameters and the construction values)
// and rebuildReferences, in the second phase, reconnects it to the other
// recovered objects; this model keeps the row and counts the reconnection.
//
// Thread safety: used by the thread of the listener's context (or the one
// recovering it).
#ifndef VQENGINE_EVENTS_ZAVUVIVIVUEVENTEXPRESSION_H
#define VQENGINE_EVENTS_ZAVUVIVIVUEVENTEXPRESSION_H

#include <cstdint>

#include "events/EventExpression.h"
#include "runtime/PersistentObject.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu {

class Context;
class MThread;
class ZavuvivivuTypeDependent;

class ZavuvivivuEventExpression : public EventExpression, public persistence::PersistentObject {
 public:
  ZavuvivivuEventExpression(ZavuvivivuTypeDependent* owner, MThread* instance, uint32_t index, Context* context,
                            bool registerWithInstance);

  Result<bool> trigger(vqtl::Vector<ZavuvivivuEvent*>& events) override;
  unsigned getNumberCoassignments() override;
  EventExpressionInfo* getInfo() override;
  bool fieldIsWildcard(unsigned templateSlot, unsigned field) override;

  // Keeps a copy of the listener's row.
  void recoverValues(const persistence::TypedValuesImpl<8, 1>& row,
                     persistence::RecoveredObjects* recovered) override;
  // Reconnects the listener to the recovered objects it refers to.
  virtual void rebuildReferences(persistence::RecoveredObjects* recovered);

  ZavuvivivuTypeDependent* getOwner() const { return owner_; }
  MThread* getInstance() const { return instance_; }
  uint32_t getIndex() const { return index_; }
  const persistence::TypedValuesImpl<8, 1>& getRecoveredRow() const { return row_; }
  unsigned referencesRebuilt() const { return referencesRebuilt_; }

 private:
  ZavuvivivuTypeDependent* owner_;
  MThread* instance_;
  uint32_t index_;
  persistence::TypedValuesImpl<8, 1> row_;
  unsigned referencesRebuilt_ = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
