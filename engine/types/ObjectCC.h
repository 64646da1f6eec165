// ObjectCC<ZavuvivivuObjectBaseGC>: collected objects that live in their
// owner's pile and are copy-collected.
//
// A new object is a pile object (state 0, allocated from args.pile) when the
// arguments name a pile and the owner is not persistent; otherwise it is a
// list object (state 3, allocated by itself, on the owner's object list).
// Always create them with the arguments' placement form, passing the same
// arguments to the constructor:
//
//   MyValue* v = new (args) MyValue(type, args);
//
// When the collector reaches a pile object, mark() copies it: into the new
// pile the first time it survives (state 0 to 1), onto the owner's list the
// second time (promotion). The source's `link` then holds the copy's address,
// so an object reached twice is copied once. The old pile, with everything
// not copied, is freed whole; a pile object's destructor never runs, so pile
// objects own nothing that needs one.
//
// Derived classes implement copyForCC(state): build the copy with the
// collector-copy constructor and the arguments state.copyArgs() (countOnOwner
// false marks a collector copy), then hand the copy's content slots to
// state.markLater(). A copy that lands on the owner's list is counted as
// marked by mark() itself, without a call of the class's mark(). A class
// whose list objects hold other objects overrides mark() to hand its content
// slots to markLater() when its mark count is still 0, then calls this
// class's mark(). So every slot is marked exactly once per collection.
//
// Thread safety: used by the owner's thread only; no locks.
#ifndef VQENGINE_TYPES_OBJECTCC_H
#define VQENGINE_TYPES_OBJECTCC_H

#include <cstddef>

#include "types/ZavuvivivuObjectBaseGC.h"

namespace com::veloq::zavuvivivu {

template <class Base>
class ObjectCC;

template <>
class ObjectCC<ZavuvivivuObjectBaseGC> : public ZavuvivivuObjectBaseGC {
 public:
  // Whether an object created with `args` lives in args.pile.
  static bool placedInPile(const CorrObjBaseConstructorArgs& args) { return args.pile != nullptr && !args.persistent; }

  // Memory for an object created with `args`: from its pile for a pile
  // object, else from the heap.
  static void* operator new(std::size_t size, const CorrObjBaseConstructorArgs& args);
  // Gives the memory of a constructor that threw back (heap memory only).
  static void operator delete(void* p, const CorrObjBaseConstructorArgs& args);
  // Deletes a list object.
  static void operator delete(void* p);

  // Copy collection: see the file comment.
  ZavuvivivuObjectBase* mark(GCState& state) override;
  bool isMarked() override;
  // Deletes the object only when it is a list object; pile objects are freed
  // with their pile.
  void del(MThread* owner) override;
  // Only a list object with an owner counts its size on the owner.
  void changeSizeUsed(long delta) override;
  // Makes the collector's copy of this object (see the file comment).
  virtual ZavuvivivuObjectBase* copyForCC(GCState& state) = 0;

  Pile* getPile() const { return pile_; }

 protected:
  // A new object of `type`.
  ObjectCC(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args);
  // A copy of `source`: an acyclic copy for the owner in `args`, or, when
  // args.countOnOwner is false, the collector's copy of `source` (which must
  // then be an ObjectCC): the copy gets the source's state plus one in a
  // pile, state 3 without, and the source forwards to it.
  ObjectCC(ZavuvivivuObjectBase* source, const CorrObjBaseConstructorArgs& args);
  // A graph copy of `source` (see ZavuvivivuObjectBase).
  ObjectCC(ZavuvivivuObjectBase* source, const CorrObjBaseConstructorArgs& args,
           vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies);

 private:
  // Sets the pile and the state of a new object or copy.
  void place(const CorrObjBaseConstructorArgs& args);

  Pile* pile_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
