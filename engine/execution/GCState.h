// GCState: the state of one collection of a monitor instance's objects.
//
// The collector (MThread::reallygc) makes one and passes it by reference to
// every mark() and mark function. A copy-collected object that survives is
// copied into newPile; promotion to the owner's object list uses a nested
// state whose newPile is null. A mark function marks one value slot of its
// type and returns where the value now lives; the collector stores that back
// into the slot.
//
// Marking never recurses: a class whose objects hold other objects hands
// the slots of its contents to markLater(), and the collector marks them
// from that work list (markPending()) until it is empty, so that a deep
// graph cannot overflow the stack. The work list is shared by the nested
// states made from one state; its entries are marked with the state that
// drains them.
//
// Thread safety: used by the owner's thread during one collection only.
#ifndef VQENGINE_EXECUTION_GCSTATE_H
#define VQENGINE_EXECUTION_GCSTATE_H

#include "execution/CorrObjBaseConstructorArgs.h"
#include "runtime/ZavuvivivuValue.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class GCState;
class ZavuvivivuObjectBase;
class ZavuvivivuType;

// The mark function of a type: marks `value` (an object reference of that
// type, possibly null) and returns where it now lives.
using MarkFunction = ZavuvivivuObjectBase* (*)(ZavuvivivuType* type, ZavuvivivuValue value, GCState& state);

class GCState {
 public:
  // One slot waiting to be marked.
  struct PendingMark {
    ZavuvivivuType* type;
    MarkFunction mark;
    ZavuvivivuValue* slot;
  };

  GCState(MThread* owner, Pile* newPile, unsigned long* copied, unsigned long* promoted,
          vqtl::Vector<PendingMark>* pending)
      : owner(owner), newPile(newPile), copied(copied), promoted(promoted), pending(pending) {}

  // The state of a promotion: the same, without a pile.
  GCState nestedWithoutPile() const {
    GCState nested(*this);
    nested.newPile = nullptr;
    return nested;
  }

  // The construction arguments of a collector copy made with this state.
  CorrObjBaseConstructorArgs copyArgs() const { return CorrObjBaseConstructorArgs(owner, newPile, false); }

  // Asks for `slot` (a value of `type`) to be marked through `mark`; the
  // slot must stay where it is until the work list is drained.
  void markLater(ZavuvivivuType* type, MarkFunction mark, ZavuvivivuValue* slot) { pending->add({type, mark, slot}); }
  // Marks the waiting slots, and what marking them adds, until none is left;
  // each slot gets the address its value now lives at.
  void markPending();

  MThread* owner;
  Pile* newPile;
  unsigned long* copied;
  unsigned long* promoted;
  vqtl::Vector<PendingMark>* pending;
  // --- largest container (verbose-GC report) ---
  // The largest container marked so far. The collector starts the size at
  // kNoContainerSearch when nobody reads the report, so that no container
  // is larger.
  static constexpr unsigned long kNoContainerSearch = 2147483647;
  const char* largestContainer = "<unknown>";
  unsigned long largestContainerSize = 0;
  // A container of that name and size was marked (the mark function of plain object values calls it
  // for sequences and dictionaries).
  void updateContainerSize(const char* name, unsigned long size) {
    if (size <= largestContainerSize) return;
    largestContainer = name;
    largestContainerSize = size;
  }
};

}  // namespace com::veloq::zavuvivivu

#endif
