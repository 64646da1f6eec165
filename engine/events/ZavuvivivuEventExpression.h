// ZavuvivivuEventExpression: the listener instance that a monitor's `on`
// statement creates: one event-expression definition (its owner type and
// index, whose EventExpressionInfo describes it) running for one monitor
// instance, with the local variables its action uses captured at creation.
//
// Made through factory(), whose handle undoes a half-built instance:
//
//   ZavuvivivuEventExpression::Handle l =
//       ZavuvivivuEventExpression::factory(owner, thread, index, context, true);
//   stackTop = l->initialise(stackTop, locals);   // volumes, timers, patterns
//   l->evaluate();                                 // started: lives by itself
//   l.release();
//
// Ownership: a started instance owns itself (EventExpression ends it when
// its last tree and trigger are gone); the monitor instance only lists it
// (MThread::addEventExpression from the constructor, removeEventExpression
// from removingTreeImpl) and quits it with del() when it ends. Until
// started, the factory's handle owns it: its deleter runs removingTree()
// and deletes the instance (after removingTree's work when that suspends).
//
// initialise reads two cursors: the template code of the description (one
// code byte per indexable field of a known-type template, or the type-name
// and filter codes of an any-type template: createVolume,
// setVolumeForAnyType) and the values the statement pushed (field values,
// then timer durations, then time-pattern elements).
//
// Firing (trigger) hands the coassigned events and a copy of the captured
// locals to the owner's ZavuvivivuTypeDependent::trigger, which runs the
// listener's action on the monitor instance.
//
// A persistent monitor instance gets the persistent form of its listeners
// (PersistentEventExpression, which saves and recovers their rows); its
// recovery calls rebuildReferences in the second phase to turn the captured
// object locals, read back as persistent ids, into the recovered objects.
//
// Errors: setVolumeForAnyType raises ZavuvivivuException
// (IllegalArgumentException) "Event type '<n>' cannot be found", "Not a
// valid event type '<n>'", "Event '<n>' is not routable", "Field '<k>'
// cannot be found in the event '<n>'", "Filter not allowed for field '<f>'
// of event '<n>'"; a filter value of the wrong type raises the error of
// ZavuvivivuAnyType::convertAnyToOrThrow; time patterns raise theirs
// (TimePattern). A volume under construction is freed on the way out.
//
// Thread safety: used only by the thread running the monitor instance's
// context (or the one recovering it).
#ifndef VQENGINE_EVENTS_ZAVUVIVIVUEVENTEXPRESSION_H
#define VQENGINE_EVENTS_ZAVUVIVIVUEVENTEXPRESSION_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "events/EventExpression.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

namespace memprofiler {
class ObjectCounter;
}  // namespace memprofiler

namespace persistence {
class RecoveredObjects;
}  // namespace persistence

class Context;
class GCState;
class MThread;
class ZavuvivivuAction;
class ZavuvivivuListener;
class ZavuvivivuObjectBase;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;

class ZavuvivivuEventExpression : public EventExpression {
 public:
  // Undoes an instance that was never started: removingTree(), then
  // deletion; when removingTree suspends (its monitor instance shutting
  // down), that work goes on from the context's fast-track queue and
  // deletes the instance at its end, so neither is lost.
  struct Undo {
    void operator()(ZavuvivivuEventExpression* instance) const;
  };
  using Handle = std::unique_ptr<ZavuvivivuEventExpression, Undo>;

  // A new listener of definition index of owner for thread, registered
  // with thread when registerWithThread is set; the persistent form for a
  // persistent thread.
  static Handle factory(ZavuvivivuTypeDependent* owner, MThread* thread, unsigned short index, Context* context,
                        bool registerWithThread);

  ZavuvivivuEventExpression(ZavuvivivuTypeDependent* owner, MThread* thread, uint32_t index, Context* context,
                            bool registerWithThread);
  // Frees the captured locals, then the base destruction.
  ~ZavuvivivuEventExpression() override;

  // --- EventExpression ---
  // Marks a persistent, non-repeating listener dirty, then runs the action
  // through the owner; the flag tells whether the monitor instance is still
  // alive.
  Result<bool> trigger(vqtl::Vector<ZavuvivivuEvent*>& events) override;
  // 1 for a stream-query input, else the description's coassignments.
  unsigned getNumberCoassignments() override;
  // The monitor instance's pile (null without one).
  Pile* getPile() override;
  // Empties the captured locals that a firing fills and clears afterwards.
  void listenerFinished() override;
  // removingTreeImpl(true).
  Result<void> removingTree() override;
  EventExpressionInfo* getInfo() override;
  bool fieldIsWildcard(unsigned templateSlot, unsigned field) override;

  // --- operations of monitor listeners ---
  // Captures the used locals, builds the volumes, time values and time
  // patterns from the code and the values ending at stackTop; returns
  // stackTop less the values read.
  virtual ZavuvivivuValue* initialise(ZavuvivivuValue* stackTop, ZavuvivivuValue* locals);
  // Marks the captured object locals (storing back where they now live)
  // and every live tree.
  virtual void gc(GCState& state);
  virtual void deepRecoverObjects(std::vector<ZavuvivivuValue>& objects, std::string& context);
  // Counts the instance under "Listener - <file>:<line>".
  virtual void estimateSizeCount(memprofiler::ObjectCounter& counter);

  // The volume a known-type template's field codes (one per indexable
  // field of type) and values give; null, reading nothing, for a type
  // without index.
  static HyperVolume* createVolume(ZavuvivivuEventType* type, unsigned char*& code, ZavuvivivuValue*& values);
  // The type and volume of a template of any type (see the file comment).
  void setVolumeForAnyType(unsigned templateSlot, unsigned char*& code, ZavuvivivuValue*& values);
  // A pushed timer duration (a float) as a timeout in seconds.
  static double createNewTimeout(ZavuvivivuValue v) { return v.f; }

  // Deletes the live trees and, with unregister, leaves the monitor
  // instance's listener sets when it is still listed there; pending when
  // that suspends (the monitor instance shutting down).
  Result<void> removingTreeImpl(bool unregister);
  // Quits the listener: removingTree, then deletion (after its
  // continuation when it returns one).
  Result<void> del();
  // Whether the monitor instance keeps this listener among its collection
  // roots.
  bool isGC();

  // Collector walks (see ZavuvivivuObjectBase): captured object locals,
  // then live trees.
  bool reachesViaAny(ZavuvivivuType* type);
  void setIndexRecursively(unsigned index);
  void checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen);

  // "\t\t\t\tListener id <id> in <file>:<line>:\n" and one line per used
  // local.
  void toString(StringBuffer& out);
  // The same header, every local, then one line per live tree.
  void toStringWithListeners(StringBuffer& out);
  // "(null)" without a live tree, else the text of one live tree.
  void toStringSerialise(StringBuffer& out);

  // Replaces each captured local that is used, not transient and stored
  // by reference (a persistent id after recovery) by the recovered object
  // of that id, or by empty when the id is 0 or names no recovered value.
  virtual void rebuildReferences(persistence::RecoveredObjects* recovered);

  // --- listener values (ZavuvivivuListener::ForEventExpression) ---
  // Registers a ROZ listener value as a handle on this listener: when the
  // listener ends (its trees removed) or is destroyed, every registered
  // value is cleared (ZavuvivivuListener::clear) and forgotten.
  void attachListener(ZavuvivivuListener* value);
  // Clears value and forgets it; nothing for a value not registered.
  void detachListener(ZavuvivivuListener* value);

  ZavuvivivuTypeDependent* getOwner() const { return owner_; }
  MThread* getInstance() const { return getMThread(); }
  uint32_t getIndex() const { return index_; }
  // The captured value of local i (0 when not captured); null array when
  // the description has no locals.
  const ZavuvivivuValue* getCapturedLocals() const { return captured_.get(); }

 protected:
  // A firing of a non-repeating tree changed what is saved of the
  // listener; nothing here (the persistent form marks itself dirty).
  virtual void markListenerDirty() {}
  // The listener ends (removingTreeImpl(true)); nothing here (the
  // persistent form records the removal of its row).
  virtual void preDelete() {}

 private:
  // The action whose file and locals the texts name: the owner's "onload"
  // for a stream-query input, else the listener's action.
  ZavuvivivuAction* textAction();
  // "\t\t\t\tListener id <id> in <file>:<line>:\n".
  void writeHeader(StringBuffer& out, ZavuvivivuAction* action);
  // One "\t\t\t\t\t<name> = <value>\n" line per local (all, or only those
  // action uses).
  void writeLocals(StringBuffer& out, ZavuvivivuAction* action, bool onlyUsed);
  // Calls visit(value slot, local's type, its mark function) on each
  // captured object local that holds an object and is not transient,
  // stopping when visit returns true; returns whether one did.
  template <typename Visit>
  bool forEachCapturedObject(Visit visit);

  ZavuvivivuTypeDependent* owner_;
  uint32_t index_;
  std::unique_ptr<ZavuvivivuValue[]> captured_;
  // The listener values attached (see attachListener).
  std::vector<ZavuvivivuListener*> listenerValues_;
  // Clears and forgets every attached listener value.
  void clearListenerValues();
};

}  // namespace com::veloq::zavuvivivu

#endif
