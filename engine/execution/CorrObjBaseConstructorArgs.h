// CorrObjBaseConstructorArgs: the creation context of an object value.
//
// Every object-value constructor, and every operation that may create object
// values, takes one by const reference. It names the monitor instance that
// will own the new objects (null for objects without owner), the pile they
// are allocated from, and how they are counted and copied:
//
//   CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(instance);
//   ZavuvivivuObjectBase* copy = value->copyGraph(args);
//
// Objects without owner use ZavuvivivuObjectBase::nullArgs. A copy made by
// the collector is built with countOnOwner false; that is how a copy
// constructor tells a collector copy from an ordinary one.
//
// Thread safety: a plain value. Building one from an owner reads the owner's
// current pile, so it happens on the owner's thread.
#ifndef VQENGINE_TYPES_CORROBJBASECONSTRUCTORARGS_H
#define VQENGINE_TYPES_CORROBJBASECONSTRUCTORARGS_H

#include <cstddef>
#include <vector>

namespace com::veloq {
class Pile;
}

namespace com::veloq::zavuvivivu {

namespace persistence {
class DirtyableObject;
}

class Context;
class MThread;
class ThreadLocalCache;

struct CorrObjBaseConstructorArgs {
  // Arguments for objects owned by `owner`: its current pile, counted on it.
  // A null owner gives the arguments of an unowned object: every field null
  // or false except countOnOwner.
  explicit CorrObjBaseConstructorArgs(MThread* owner);
  // The arguments of an unowned object, usable in constant initialisation.
  constexpr explicit CorrObjBaseConstructorArgs(std::nullptr_t)
      : owner(nullptr), pile(nullptr), countOnOwner(true), persistent(false), context(nullptr), cache(nullptr) {}
  // The same with the pile and the counting chosen by the caller (the
  // collector passes its new pile, or none, and false).
  CorrObjBaseConstructorArgs(MThread* owner, Pile* pile, bool countOnOwner);

  // The monitor instance that will own the object; null without owner.
  MThread* owner;
  // The arena to allocate from; null means allocate individually.
  Pile* pile;
  // Whether creating the object counts towards the owner's next collection.
  bool countOnOwner;
  // The object is a copy that crosses into another context's queue: shared
  // objects are really copied.
  bool forEnqueue = false;
  // Set while a new monitor instance copies values into itself.
  bool forSpawn = false;
  // Event values copied with these arguments record `origin`.
  bool withOrigin = false;
  // Set by the event text parser.
  bool fromParser = false;
  // The owner is persistent; false without owner.
  bool persistent;
  const void* origin = nullptr;
  // Where persistent objects made without owner are listed, so that their
  // maker can write their rows (nothing else would): the persistent copy of
  // a queued event and every object its fields hold. Null: not listed.
  std::vector<persistence::DirtyableObject*>* madeWithoutOwner = nullptr;
  // The owner's context and that context's thread-local cache; null without.
  Context* context;
  ThreadLocalCache* cache;
};

}  // namespace com::veloq::zavuvivivu

#endif
