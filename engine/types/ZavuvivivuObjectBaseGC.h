// ZavuvivivuObjectBaseGC: the base of object values freed by their owner's
// collector (as opposed to reference-counted shared objects).
//
// A collected object holds a `link` word and its owner. A plain collected
// object never moves: it is allocated by itself and, when it has an owner
// and is created onOwnerList, pushed on the front of the owner's object
// list, `link` holding the next object of that list (state bits 0). The
// collector marks the live ones (mark() counts marks in the mark/index
// word), keeps them and deletes the others through del(). ObjectCC refines
// this for objects that live in piles and move.
//
// The `link` word: low 2 bits the state (3: list object of ObjectCC; 0, 1, 2:
// pile object that survived that many collections), upper bits a pointer
// (next object of the owner's list, or the forwarding address of a pile
// object copied in the running collection).
//
// Thread safety: used by the owner's thread only; no locks.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUOBJECTBASEGC_H
#define VQENGINE_TYPES_ZAVUVIVIVUOBJECTBASEGC_H

#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuObjectBaseGC : public ZavuvivivuObjectBase {
 public:
  static constexpr uint64_t kStateMask = 3;
  static constexpr uint64_t kListState = 3;

  ZavuvivivuObjectBase* mark(GCState& state) override;
  void unmark() override;
  bool isMarked() override;
  // Deletes the object.
  void del(MThread* owner) override;
  bool isSet() override;

  using ZavuvivivuObjectBase::mutating;
  // Notification that the owner changes the object.
  virtual void mutating(MThread* owner);
  // Adds `delta` to the owner's size total when there is an owner.
  virtual void changeSizeUsed(long delta);

  MThread* getOwner() const { return owner_; }
  unsigned state() const { return static_cast<unsigned>(link_ & kStateMask); }
  // The pointer in the upper bits of `link`: the next object of the owner's
  // list, or a pile object's forwarding address.
  ZavuvivivuObjectBaseGC* linkedObject() const {
    return reinterpret_cast<ZavuvivivuObjectBaseGC*>(link_ & ~kStateMask);
  }
  // Sets the pointer bits, keeping the state bits; used by the owner's list.
  void setLinkedObject(ZavuvivivuObjectBaseGC* next) {
    link_ = reinterpret_cast<uint64_t>(next) | (link_ & kStateMask);
  }
  // The mark count of a collection.
  uint64_t markCount() const { return word_; }

 protected:
  ZavuvivivuObjectBaseGC(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, bool onOwnerList);
  // An acyclic copy of `source` (its type) for the owner in `args`.
  ZavuvivivuObjectBaseGC(ZavuvivivuObjectBase* source, const CorrObjBaseConstructorArgs& args, bool onOwnerList);
  // A graph copy of `source` (see ZavuvivivuObjectBase).
  ZavuvivivuObjectBaseGC(ZavuvivivuObjectBase* source, const CorrObjBaseConstructorArgs& args,
                         vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies, bool onOwnerList);

  void setState(unsigned state) { link_ = (link_ & ~kStateMask) | state; }

 private:
  // Records the owner and links the object into the owner's list.
  void joinOwner(const CorrObjBaseConstructorArgs& args, bool onOwnerList);

  uint64_t link_ = 0;
  MThread* owner_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
