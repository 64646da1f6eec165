// PersistentEventExpression<ZavuvivivuEventExpression>: the listener of a
// persistent monitor instance (made by ZavuvivivuEventExpression::factory
// whenever the instance is persistent). It is also a persistent object: one
// row of its description's listener table, written at the snapshot after it
// was made and after each firing of a non-repeating tree, removed when the
// listener ends. Its trees are PersistentTrees with rows of their own.
//
// Row (after the header {owning instance, listener's persistent id}): the
// listener identity; one column per local the action uses, in local order;
// then the saved values: the values the `on` statement pushed, in their
// persistable form (a sequence<integer> time pattern as its ROZ text; a
// location as its four coordinates; a value of a type taken at run time as
// itself when it is a string, else as its ROZ text; anything else as it is).
// Saved texts are strings of no owner that the listener frees, so the
// instance's collector never needs to see them.
//
// Recovery rebuilds the listener by re-running the initialisation over the
// values read back (texts parsed again with their types' parsers); captured
// object locals stay persistent ids until rebuildReferences resolves them.
//
// details::PersistentEventExpressionHelper holds the steps that persistent
// listener forms share.
//
// Thread safety: as ZavuvivivuEventExpression (the context's thread, or the
// one recovering); persistImpl runs in a snapshot while the context is
// suspended.
#ifndef VQENGINE_EVENTS_PERSISTENTEVENTEXPRESSION_H
#define VQENGINE_EVENTS_PERSISTENTEVENTEXPRESSION_H

#include <cstdint>
#include <memory>
#include <vector>

#include "events/ZavuvivivuEventExpression.h"
#include "runtime/DirtyableObject.h"

namespace com::veloq::zavuvivivu {

template <typename Listener>
class PersistentEventExpression;

namespace details {

struct PersistentEventExpressionHelper {
  // Fills saved (resized to the value count plus 3 per location) with the
  // persistable form of the values ending at stackTop.
  static void initialise(ZavuvivivuEventExpression* instance, std::vector<ZavuvivivuValue>& saved,
                         ZavuvivivuValue* stackTop, ZavuvivivuValue* locals, bool flag);
  // Frees the texts among saved (strings of no owner) and empties it.
  static void freeSaved(ZavuvivivuEventExpression* instance, std::vector<ZavuvivivuValue>& saved);
  // A new PersistentTree around a copy of root for instance.
  static EventExpressionNode* createTree(EventExpression* instance, EventExpressionNode* root);
  // Queues the listener's row on its description's listener table. A
  // stream source's row names streamFlowId, the persistent flow its output
  // end writes, where another listener's names its used locals.
  static void persistImpl(ZavuvivivuEventExpression* instance, persistence::PersistentObject& object,
                          const std::vector<ZavuvivivuValue>& saved, uint64_t streamFlowId = 0);
  // Reads row back: the identity into instance, the saved values into
  // saved; answers the locals followed by the pushed values (value count
  // plus number of locals entries).
  static std::unique_ptr<ZavuvivivuValue[]> recoverValues(ZavuvivivuEventExpression* instance,
                                                          std::vector<ZavuvivivuValue>& saved,
                                                          const persistence::TypedValuesImpl<8, 1>& row,
                                                          persistence::RecoveredObjects* objects);
  // recoverValues, then the listener initialised over the values read (its
  // own initialise, not a persistent form's, which would record them anew).
  static void reinitialise(ZavuvivivuEventExpression* instance, std::vector<ZavuvivivuValue>& saved,
                           const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* objects);
  // The listener ends: its row's removal is recorded with its instance
  // (or, without a listener table, it is only forgotten as changed).
  static void removeRow(ZavuvivivuEventExpression* instance, persistence::DirtyableObject& object);
  // The listener is destroyed: frees saved and leaves the instance's
  // changed objects.
  static void forget(ZavuvivivuEventExpression* instance, persistence::DirtyableObject& object,
                     std::vector<ZavuvivivuValue>& saved);
  // The instance's stream network, when it has a persistent one that is not
  // marked yet, joins the instance's changed objects: its row is written at
  // the next snapshot (streams/persistence/PersistentNetwork.cpp).
  static void mutateNetwork(MThread* instance);
};

}  // namespace details

template <>
class PersistentEventExpression<ZavuvivivuEventExpression> : public ZavuvivivuEventExpression,
                                                            public persistence::DirtyableObject {
 public:
  // A new listener: a fresh persistent id, registered as new and dirty with
  // thread (made persistent by the caller's choice of this class).
  PersistentEventExpression(ZavuvivivuTypeDependent* owner, MThread* thread, uint32_t index, Context* context,
                            bool registerWithThread);
  // A recovered listener with the id of its row, clean, registered with
  // thread.
  PersistentEventExpression(ZavuvivivuTypeDependent* owner, MThread* thread, uint32_t index, Context* context,
                            uint64_t id);
  ~PersistentEventExpression() override;

  ZavuvivivuValue* initialise(ZavuvivivuValue* stackTop, ZavuvivivuValue* locals) override;
  EventExpressionNode* createTree(EventExpressionNode* root) override;
  void persistImpl() override;
  // Rebuilds the listener from its row (see the file comment); the row's
  // texts that no longer parse raise their parsers' errors.
  void recoverValues(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* objects) override;

  const std::vector<ZavuvivivuValue>& getSavedValues() const { return saved_; }

 protected:
  void markListenerDirty() override;
  void preDelete() override;

 private:
  std::vector<ZavuvivivuValue> saved_;
};

}  // namespace com::veloq::zavuvivivu

#endif
