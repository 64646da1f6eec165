// MThread: one monitor instance, the owner of object values.
//
// Object values created for an instance are counted on it and freed by its
// collector. It keeps the three kinds of storage of its objects: its current
// pile (copy-collected pile objects), its object list (collected objects
// allocated by themselves) and its list of shared objects (reference-counted,
// one hold per registration). Its roots are its variables: value slots, each
// with the mark function of its type.
//
// gc(force) collects when forced or when the counters say enough was
// allocated since the last collection; reallygc() always collects: it
// installs a new pile, marks every root (storing back where the value now
// lives), sweeps the object list (unmarked objects are deleted) and the
// shared list (unmarked ones lose this instance's hold), and frees the old
// pile whole. For a persistent instance every swept object gets preDelete()
// before del(). Destroying the instance frees everything it still holds.
//
//   MThread instance(monitor, context, false);
//   CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
//   unsigned slot = instance.addVariable(type, markObjectValue, value);
//   instance.gc(true);   // instance.variable(slot) now holds the live copy
//
// As a persistent container it writes the rows of its persistent objects
// at each snapshot (persistImpl); a persistent instance that gains changes
// marks itself dirty (containerNowDirty).
//
// run() runs an action of the instance through the engine's action runner:
// the byte-code interpreter or the native runner installs itself with
// setActionRunner at start-up (tests install their own). The runner handles
// ROZ exceptions itself; run() with no runner installed raises
// ZavuvivivuException of type "OtherInternalException".
//
// Thread safety: an instance is used by the thread of its context only; the
// object-side counters, lists and piles have no lock.
#ifndef VQENGINE_EXECUTION_MTHREAD_H
#define VQENGINE_EXECUTION_MTHREAD_H

#include <memory>
#include <vector>

#include "execution/Continuation.h"
#include "runtime/PersistentContainerImpl.h"
#include "types/CorrObjBaseConstructorArgs.h"
#include "types/GCState.h"
#include "types/ZavuvivivuValue.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class Context;
class EventExpression;
class Monitor;
class ZavuvivivuAction;
class ZavuvivivuObjectBaseGC;
class ZavuvivivuObjectBaseGS;
class ZavuvivivuType;
namespace esq {
class PersistentNetwork;
}  // namespace esq

class MThread : public persistence::PersistentContainerImpl<persistence::ObjectHeader, persistence::NoMutexRef,
                                                            uint64_t, persistence::DirtyableObject> {
 public:
  // Objects created (individually or in piles) between automatic collections.
  static constexpr unsigned long kObjectsBetweenCollections = 100000;
  // Size total above which an automatic collection runs when one is wanted.
  static constexpr long kSizeBetweenCollections = 64L * 1024 * 1024;
  // Size of the first chunk of each pile.
  static constexpr unsigned long kPileChunkSize = 64 * 1024;

  // An instance of `monitor` running on `context` (either may be null in a
  // stand-alone instance).
  MThread(Monitor* monitor, Context* context, bool persistent);
  // Frees every object the instance still holds and its pile.
  ~MThread() override;
  MThread(const MThread&) = delete;
  MThread& operator=(const MThread&) = delete;

  // The construction arguments for an object owned by `instance`; for null,
  // a copy of ZavuvivivuObjectBase::nullArgs.
  static CorrObjBaseConstructorArgs getCorrObjConsArgs(const MThread* instance);

  bool isPersistent() const { return persistent_; }
  // A persistent instance that gains changes marks itself dirty.
  void containerNowDirty() override;
  Monitor* getMonitor() const { return monitor_; }
  Context* getContext() const { return context_; }
  Pile* getPile() const { return pile_; }

  // The instance's stream-query network: null until createEsqNetwork makes
  // it (on first use; later calls return the same network). It outlives
  // the instance's objects.
  esq::PersistentNetwork* getEsqNetwork() const { return esqNetwork_.get(); }
  esq::PersistentNetwork* createEsqNetwork();

  // Keeps (and at the end deletes) a listener registered with this
  // instance.
  void addListener(EventExpression* listener);
  std::size_t listenerCount() const { return listeners_.size(); }

  // --- Running actions ---
  // What running an action gives: a pending continuation (the action
  // suspended; the caller owns it and resumes it) or null and the action's
  // result.
  using RunResult = Continuation<ZavuvivivuValue, void>::Result;
  // Runs action on instance with one argument slot per parameter; option is
  // passed on unchanged (listeners pass false).
  using ActionRunner = RunResult (*)(MThread& instance, ZavuvivivuAction* action, ZavuvivivuValue* arguments,
                                     bool option);
  // Installs the engine's runner (null removes it). Install before any
  // context runs; reading it is atomic.
  static void setActionRunner(ActionRunner runner);
  static ActionRunner getActionRunner();
  // Runs action with arguments through the installed runner and returns its
  // result.
  RunResult run(ZavuvivivuAction* action, ZavuvivivuValue* arguments, bool option);

  // --- Roots ---
  // Adds a variable of `type` holding `value`, marked through `mark`;
  // returns its index.
  unsigned addVariable(ZavuvivivuType* type, MarkFunction mark, ZavuvivivuValue value);
  ZavuvivivuValue& variable(unsigned index) { return variables_[index].value; }
  unsigned variableCount() const { return static_cast<unsigned>(variables_.count()); }

  // Whether anything the instance holds reaches a value of `type` through an
  // `any` value.
  bool reachesViaAny(ZavuvivivuType* type);

  // --- Collection ---
  // Collects when `force` is set or the counters call for it; returns
  // whether it collected.
  bool gc(bool force);
  // Collects now.
  void reallygc();

  // --- What object values tell their owner ---
  // A collected object allocated by itself joins the front of the object list.
  void pushObject(ZavuvivivuObjectBaseGC* object);
  // A shared object registers one hold.
  void addSharedObject(ZavuvivivuObjectBaseGS* object) { sharedObjects_.add(object); }
  void countIndividualObject() { ++individualObjects_; }
  void countPileObject() { ++pileObjects_; }
  void wantCollection() { collectionWanted_ = true; }
  void changeSizeTotal(long delta) { sizeTotal_ += delta; }

  ZavuvivivuObjectBaseGC* objectListHead() const { return objectList_; }
  unsigned long sharedObjectCount() const { return sharedObjects_.count(); }
  unsigned long individualObjectCount() const { return individualObjects_; }
  unsigned long pileObjectCount() const { return pileObjects_; }
  long sizeTotal() const { return sizeTotal_; }
  bool collectionWanted() const { return collectionWanted_; }
  // Counts of the last collection.
  unsigned long lastCopied() const { return lastCopied_; }
  unsigned long lastPromoted() const { return lastPromoted_; }

 private:
  struct Variable {
    ZavuvivivuType* type;
    MarkFunction mark;
    ZavuvivivuValue value;
  };

  // Unlinks the unmarked objects of the object list into `dead`, unmarking
  // the others.
  void sweepObjectList(vqtl::Vector<ZavuvivivuObjectBaseGC*>& dead);
  // Removes the unmarked shared objects into `dead`.
  void sweepSharedObjects(vqtl::Vector<ZavuvivivuObjectBaseGS*>& dead);

  Monitor* monitor_;
  Context* context_;
  bool persistent_;
  Pile* pile_;
  vqtl::Vector<Variable> variables_;

  // Object-side state of the collector.
  ZavuvivivuObjectBaseGC* objectList_ = nullptr;
  unsigned long individualObjects_ = 0;
  unsigned long pileObjects_ = 0;
  long sizeTotal_ = 0;
  bool collectionWanted_ = false;
  vqtl::Vector<ZavuvivivuObjectBaseGS*> sharedObjects_;
  unsigned long lastCopied_ = 0;
  unsigned long lastPromoted_ = 0;
  // Members: destroyed after the destructor body has freed the objects,
  // whose streams may still point into the network.
  std::shared_ptr<esq::PersistentNetwork> esqNetwork_;
  std::vector<std::shared_ptr<EventExpression>> listeners_;
};

}  // namespace com::veloq::zavuvivivu

#endif
