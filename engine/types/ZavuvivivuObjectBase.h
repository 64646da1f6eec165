// ZavuvivivuObjectBase: the base of every ROZ value that lives on the heap
// (events, sequences, dictionaries, strings, optionals, action values, ...).
//
// An object value records its type object and carries one 64-bit word
// (MarkAndIndex) that serves two purposes that never overlap in time: the
// mark count while its owner's collector runs, and the walk index while a
// graph of objects is walked. Between walks the word is 0.
//
// Walk indexes (unsigned, written here as signed numbers):
//    0        at rest
//   -1        numbering walk: reached, not numbered yet
//    0, 1, .. numbering walk: the object's number in first-visit order
//    1        marking walk: visited
//   -2        graph copy: the copy shares this object instead of copying it
//   -6        deep deletion in progress
// A walk starts with setIndexRecursively(-1) (or a marking walk) on its
// root and ends, also when it throws, with endWalk() on the root (setIndex(1)
// followed by setIndexRecursively(0)). Objects that every thread shares
// (static strings, routines) keep their word at 0: walks pass over them.
// Classes that hold other objects implement setIndexRecursively(v) by
// returning at once when their index already is v, else setting it and
// recursing into their contents; their recursive operations call
// checkWalkDepth() first, so that a graph deeper than the stack allows
// raises a ZavuvivivuException instead of overflowing the stack.
//
// copyGraph copies an object and all it reaches for a new owner, keeping
// shared and cyclic references: an object reached twice is copied once, a
// cycle is copied as a cycle. deepDelete deletes an unowned object and what
// it holds, each object once even in cycles.
//
// The concrete bases are ZavuvivivuObjectBaseGC (collected objects, with the
// copy-collected ObjectCC) and ZavuvivivuObjectBaseGS (reference-counted
// shared objects).
//
// Thread safety: object values have no lock. Each is used by the thread that
// runs its owner (or, without owner, by the thread that holds it).
// safeToSend alone touches shared state: a type's pending deletion result,
// under the name store's read lock and the result's own mutex. The type
// pointer is read and set atomically (acquire and release): a routine,
// shared by every thread, may be given the action type of its own
// signature by the compiling thread while others read it
// (ZavuvivivuRoutine::takeOwnType).
#ifndef VQENGINE_TYPES_ZAVUVIVIVUOBJECTBASE_H
#define VQENGINE_TYPES_ZAVUVIVIVUOBJECTBASE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "execution/CorrObjBaseConstructorArgs.h"
#include "runtime/ZavuvivivuValue.h"
#include "vqtl/VectorCoal.h"

namespace com::veloq::zavuvivivu {

class GCState;
class MThread;
class ZavuvivivuType;

namespace memprofiler {
class ObjectCounter;
}

// The mark/index word of an object value.
class MarkAndIndex {
 public:
  MarkAndIndex() = default;
  MarkAndIndex(const MarkAndIndex&) = delete;
  MarkAndIndex& operator=(const MarkAndIndex&) = delete;

  // The walk index: the low 32 bits of the word.
  unsigned getIndex() const { return static_cast<uint32_t>(word_); }
  // Writes the whole word (the index zero-extended), so it also clears a
  // mark count.
  void setIndex(unsigned index) { word_ = index; }

 protected:
  // The whole word, read as the mark count during a collection.
  uint64_t word_ = 0;
};

class ZavuvivivuObjectBase : public MarkAndIndex {
 public:
  // Walk indexes with a fixed meaning (see the file comment).
  static constexpr unsigned kReached = static_cast<unsigned>(-1);
  static constexpr unsigned kShared = static_cast<unsigned>(-2);
  static constexpr unsigned kDeleting = static_cast<unsigned>(-6);

  // The arguments of objects without owner.
  static const CorrObjBaseConstructorArgs nullArgs;

  ZavuvivivuType* getType() const {
    return std::atomic_ref<ZavuvivivuType*>(const_cast<ZavuvivivuType*&>(type_)).load(std::memory_order_acquire);
  }

  // --- Collection (the concrete bases implement these) ---
  // Marks this object for the running collection; returns where the object
  // now lives (a copy-collected object moves).
  virtual ZavuvivivuObjectBase* mark(GCState& state) = 0;
  virtual void unmark() = 0;
  virtual bool isMarked() = 0;

  // --- Walks ---
  // Sets the index of this object and of everything it reaches. The base
  // sets this object only.
  virtual void setIndexRecursively(unsigned index);
  virtual bool isStaticallyAllocated();
  // Whether a value of `type` can be reached from this one through an `any`.
  virtual bool reachesViaAny(ZavuvivivuType* type);
  // Called when `sender` sends this object while a deletion runs: a pending
  // deletion of this object's type, or of a type its values can reach, is
  // stopped and names the sender's monitor. The base ignores `track`;
  // classes that hold objects use it to visit each object once.
  virtual void safeToSend(MThread* sender, bool track);
  // Whether the value may not be routed; the base answers from the type.
  virtual bool notRoutableDynamic();
  // Consistency check: the word must be 0 (else the process stops, as a walk
  // failed to reset it); adds the object to `seen`.
  virtual void checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen);

  // --- Copying and deletion ---
  // A copy for a new owner that does not look for shared or cyclic
  // references.
  virtual ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) = 0;
  // Deletes an unowned object and what it holds: dealias(), deepDeleteImpl().
  // The objects are deleted only after the whole graph has been visited, so
  // that an object reached twice is never read after its deletion.
  virtual void deepDelete();
  // The base marks the object -6 and hands it to deleteAfterWalk(), once.
  // Classes that hold objects do the same after calling deepDeleteImpl() on
  // their contents.
  virtual void deepDeleteImpl();
  virtual void dealias();
  // --- deep timestamps ---
  // The containers that one deepSetTime call has entered: each container
  // walks its contents only on entering the set, so a container that holds
  // itself, directly or through others, ends the walk.
  using TimeVisits = std::unordered_set<const ZavuvivivuObjectBase*>;
  // Sets the timestamp of every event reachable from the object.
  void deepSetTime(double time);
  // One step of that walk; the base holds no events and does nothing.
  virtual void deepSetTime(double time, TimeVisits& visited);
  // One step of a graph copy; `copies` holds the copies made so far, the
  // source's index naming the position of its copy. The base: an index of
  // -1 or an immutable type gives copyAcyclic(args), -2 this object itself,
  // any other index the entry of `copies` at that position.
  virtual ZavuvivivuObjectBase* copyShape(const CorrObjBaseConstructorArgs& args,
                                          vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies);
  virtual ~ZavuvivivuObjectBase();
  // Gives up `owner`'s hold on the object (null: the holder without owner).
  virtual void del(MThread* owner) = 0;
  // The copy that crosses into another context's queue; the base copies
  // acyclically.
  virtual ZavuvivivuObjectBase* copyForEnqueue(const CorrObjBaseConstructorArgs& args);
  virtual void deepRecoverObjects(std::vector<ZavuvivivuValue>& objects, const std::string& context);
  // Whether the value's whole graph can be hashed; the base answers the
  // type's isComparable. Callers reset the indexes afterwards.
  virtual bool canHashImpl();
  virtual bool usesCyclicRefs();
  // Whether `other` can be reached from this object; the base: is it this.
  virtual bool canReach(ZavuvivivuObjectBase* other);
  // Adds the object's size to the memory profiler's counter.
  virtual void estimateSizeCount(memprofiler::ObjectCounter& counter) = 0;
  // Called on an unreachable object of a persistent owner before deletion.
  virtual void preDelete();
  // Notification that the object is being changed.
  virtual void mutating(ZavuvivivuValue self, MThread* owner, std::optional<ZavuvivivuValue> change);
  // Optional values answer whether they hold a value; others true.
  virtual bool isSet();
  // Optional values return what they hold; others this object.
  virtual ZavuvivivuObjectBase* lookup();
  virtual void checkStringNotContainedByContext();

  // The deep copy of this object and all it reaches, for the owner named in
  // `args`, keeping shared and cyclic references. Every reached object is at
  // rest (index 0) again when it returns or throws.
  ZavuvivivuObjectBase* copyGraph(const CorrObjBaseConstructorArgs& args);

  // Ends a walk started on this object: setIndex(1), then
  // setIndexRecursively(0), so that every reached object is at rest. An
  // object that every thread shares (a static string, a routine) writes
  // nothing here nor in setIndexRecursively: walks of several threads meet
  // it at once, and none of them reads its index.
  virtual void endWalk();

  // Throws ZavuvivivuException ("OtherInternalException") when the calling
  // thread's stack has too little room left for one more level of a
  // recursive graph walk. Recursive walk steps call it on entry. A walk that
  // puts indexes back to rest (setIndexRecursively(0)) passes `reset`: it may
  // go deeper, into part of the reserve, so that it can undo a walk that
  // stopped at the limit.
  static void checkWalkDepth(bool reset = false);

  // While one lives on a thread, graph walks on that thread measure their
  // depth against the stack [low, low + size) rather than the thread's own:
  // made around a switch onto a coroutine stack, ended when control is
  // back on the thread's stack.
  class WalkStackScope {
   public:
    WalkStackScope(const void* low, std::size_t size);
    ~WalkStackScope();
    WalkStackScope(const WalkStackScope&) = delete;
    WalkStackScope& operator=(const WalkStackScope&) = delete;

   private:
    uintptr_t walkFloor_;
    uintptr_t resetFloor_;
  };

 protected:
  // A new object of `type`. `onOwnerList`: the object is allocated by itself
  // and kept on the owner's object list rather than in a pile.
  ZavuvivivuObjectBase(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, bool onOwnerList);
  // A graph copy of `source`: the source's index becomes the position of the
  // copy in `copies`, and the copy is appended to it.
  ZavuvivivuObjectBase(ZavuvivivuObjectBase* source, const CorrObjBaseConstructorArgs& args,
                       vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies, bool onOwnerList);

 protected:
  // Gives up the unowned hold on `object` (del(nullptr)) at the end of the
  // running deepDelete(), or at once outside one.
  static void deleteAfterWalk(ZavuvivivuObjectBase* object);

  // The copy at `index` of a graph copy's list; throws ZavuvivivuException
  // ("OtherInternalException") for an index outside it (a walk index that a
  // walk failed to reset).
  static ZavuvivivuObjectBase* copyAt(vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies, unsigned index);

  // Gives an object recovered without a type (its row names the type only
  // indirectly, through objects recovered with it) its type, once; gives a
  // shared routine the type of its own signature while others may read it.
  void setRecoveredType(ZavuvivivuType* type) {
    std::atomic_ref<ZavuvivivuType*>(type_).store(type, std::memory_order_release);
  }

 private:
  // Counts the new object on its owner for the next collection.
  static void countOnOwner(const CorrObjBaseConstructorArgs& args, bool onOwnerList);

  ZavuvivivuType* type_;
};

}  // namespace com::veloq::zavuvivivu

#endif
