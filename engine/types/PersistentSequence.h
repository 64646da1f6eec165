// PersistentSequence: the sequence of a persistent monitor instance. Its
// identity is one row of its type's object table ("+mThreadId", "+objId");
// its elements are rows of the type's contents table ("+objId", "+index",
// "+value"), written lazily at the owner's next snapshot.
//
// Element i is stored under index firstIndex + i; a change at the front
// moves firstIndex instead of renumbering every row. Two ranges of stored
// indexes say what the store holds:
//   [cleanLow, cleanHigh)    rows that hold the current element (or whose
//                            row is queued for the next snapshot)
//   [storedLow, storedHigh)  rows that may exist in the contents table
// A snapshot (persistImpl) writes the live indexes outside the clean range,
// deletes the stored ones outside the live range, and leaves both ranges
// equal to the live range [firstIndex, firstIndex + size). An element
// changed strictly inside the clean range is queued as one row; at an end
// of the range the range shrinks instead.
//
// The sequence is the ring's persistence callback (see
// vqtl::DummyPersistentCallback for when each hook runs); the element
// operations of ZavuvivivuSequence call the other hooks. Every change
// registers the sequence as dirty with its owner once per snapshot period
// (containerNowDirty).
//
// A new one takes the next object id, joins its owner's new and dirty
// objects and queues its object row there; a recovered one
// (visitors::RecoveryCreation) takes its row's id and writes nothing; its
// destruction deletes its object row and every stored contents row.
//
// Thread safety: none; used by the thread that runs its owner (or that
// recovers it). The snapshot runs with the owner's context suspended.
#ifndef VQENGINE_TYPES_PERSISTENTSEQUENCE_H
#define VQENGINE_TYPES_PERSISTENTSEQUENCE_H

#include <cstdint>
#include <map>
#include <type_traits>

#include "runtime/DirtyableObject.h"
#include "runtime/TypeDisc.h"
#include "runtime/TypedValues.h"
#include "types/ZavuvivivuSequence.h"

namespace com::veloq::zavuvivivu {

class PersistentSequence final : public ZavuvivivuSequence, public persistence::DirtyableObject {
 public:
  // Made by MakeInstance for persistent owners, with every creation kind.
  template <class Source, class Visitor>
  PersistentSequence(Source source, const Visitor& v) : ZavuvivivuSequence(source, v) {
    if constexpr (std::is_same_v<Visitor, visitors::RecoveryCreation>) {
      setObjId(v.objectId);
    } else {
      start(v.args);
    }
    persistent_ = true;
    changeSizeUsed(extraBytes());
  }
  // Deletes the object row and every stored contents row.
  ~PersistentSequence() override;

  int64_t firstIndex() const { return firstIndex_; }
  int64_t cleanLow() const { return cleanLow_; }
  int64_t cleanHigh() const { return cleanHigh_; }
  int64_t storedLow() const { return storedLow_; }
  int64_t storedHigh() const { return storedHigh_; }
  // The column kind of the elements' "+value" cells.
  persistence::TypeDisc getTypeDisc() const;

  // With an owner and not yet marked: joins the owner's dirty objects
  // (which reports the owner dirty) and sets the mark.
  void containerNowDirty();
  // Element i was stored (isNew: appended) with value.
  void entryUpdated(long i, ZavuvivivuValue value, bool isNew);
  // The snapshot: writes and deletes rows as the class comment says.
  void persistImpl() override;

  // Empties the sequence; the next snapshot deletes every stored row.
  void clear() override;

  // --- bookkeeping of the element operations (sizes before the change) ---
  // Elements from index on are no longer clean (appended, cut, reversed,
  // sorted, moved at the back).
  void uncleanFrom(uint64_t index, uint64_t size);
  // Recovery: firstIndex of the stored rows, then, once filled, both ranges
  // become the live range.
  void setFirstIndex(int64_t index) { firstIndex_ = index; }
  void resetRanges();

  // --- ring callback ---
  void insertedFirst(uint64_t size);
  void insertedLast(uint64_t size);
  void insertingBackHalf(uint64_t index, uint64_t size);
  void insertingFrontHalf(uint64_t index, uint64_t size);
  void removingFrontSide(uint64_t index, uint64_t size);
  void removingBackSide(uint64_t index, uint64_t size);

 protected:
  uint64_t objectBytes() const override { return sizeof(PersistentSequence); }

 private:
  // What the persistent variant counts on its owner beyond a plain
  // sequence's own bytes.
  static constexpr long extraBytes() { return sizeof(PersistentSequence) - sizeof(ZavuvivivuSequence); }


  // A new sequence or copy: id, registration with the owner, object row.
  void start(const CorrObjBaseConstructorArgs& args);
  // Front changes: the clean range loses the indexes below index, then
  // firstIndex moves by step and the range is clipped to the new size.
  void moveFront(int64_t index, int64_t step, uint64_t newSize);
  // The clean range loses the indexes from index on and ends by
  // firstIndex + size.
  void cutFrom(int64_t index, uint64_t size);
  // Queues the write of the contents row of stored index p from value.
  void writeRow(int64_t p, ZavuvivivuValue value);
  void removeRow(int64_t p);

  int64_t firstIndex_ = 0;
  int64_t cleanLow_ = 0;
  int64_t cleanHigh_ = 0;
  int64_t storedLow_ = 0;
  int64_t storedHigh_ = 0;
  // Rows of single element changes inside the clean range, by stored index.
  std::map<int64_t, persistence::TypedValuesImpl<8, 1>> queued_;
};

inline PersistentSequence* ZavuvivivuSequence::asPersistentSequence() {
  return persistent_ ? static_cast<PersistentSequence*>(this) : nullptr;
}

}  // namespace com::veloq::zavuvivivu

#endif
