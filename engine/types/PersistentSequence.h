// PersistentSequence: the sequence of a persistent monitor instance, which
// keeps the rows of its elements up to date across snapshots.
//
// Element i is stored under the row key firstKey + i. Keys are never
// renumbered when elements come or go at the front: the first element's key
// moves instead. [cleanLow, cleanHigh) is the range of keys whose stored
// rows equal the elements in memory; the next snapshot writes every key of
// [firstKey, firstKey + size) outside it and deletes rows whose keys have
// left the sequence. Every change keeps
//   firstKey <= cleanLow <= cleanHigh <= firstKey + size
// and reports the sequence dirty to its owner once per snapshot period (the
// top bit of the persistent-container word marks it reported).
//
// The sequence is the ring buffer's persistence callback: the hooks below
// are called by vqtl::CircularBufferPile::insert and remove (see
// vqtl::DummyPersistentCallback for when each one runs).
//
// This class is abstract: the persisted sequence value supplies the
// registration with its owner's dirty objects (registerDirtyWithOwner) and
// the rows themselves.
//
// Thread safety: none; changed only by the thread running its owner.
#ifndef VQENGINE_TYPES_PERSISTENTSEQUENCE_H
#define VQENGINE_TYPES_PERSISTENTSEQUENCE_H

#include <cstdint>

#include "types/ZavuvivivuSequence.h"

namespace com::veloq::zavuvivivu {

class PersistentSequence : public ZavuvivivuSequence {
 public:
  PersistentSequence* asPersistentSequence() override { return this; }

  int64_t firstKey() const { return firstKey_; }
  int64_t cleanLow() const { return cleanLow_; }
  int64_t cleanHigh() const { return cleanHigh_; }
  // Whether the sequence is reported dirty in this snapshot period.
  bool isDirty() const { return (containerWord_ & kDirtyMark) != 0; }

  // With an owner and the mark clear: registers the sequence with the
  // owner's dirty objects, which reports the owner dirty, and sets the mark.
  // Otherwise nothing.
  void containerNowDirty();
  // The end of a snapshot that has written the rows: the clean range becomes
  // the whole sequence and the mark is cleared.
  void rowsWritten();

  // --- Ring buffer callback (sizes are before the change) ---
  void insertedFirst(uint64_t size);
  void insertedLast(uint64_t size);
  void insertingBackHalf(uint64_t index, uint64_t size);
  void insertingFrontHalf(uint64_t index, uint64_t size);
  void removingFrontSide(uint64_t index, uint64_t size);
  void removingBackSide(uint64_t index, uint64_t size);

 protected:
  // A sequence whose stored rows are keys [firstKey, firstKey + size()),
  // all clean (a new sequence: 0 and empty; a recovered one: its rows).
  PersistentSequence(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, int64_t firstKey = 0);

  // Adds the sequence to owner's set of dirty objects and reports owner
  // dirty.
  virtual void registerDirtyWithOwner(MThread* owner) = 0;

 private:
  static constexpr uint64_t kDirtyMark = uint64_t{1} << 63;

  // Front changes: the clean range loses the keys below key, then the first
  // key moves by step and the range is clipped to the new size.
  void moveFront(int64_t key, int64_t step, uint64_t newSize);
  // Back changes: the clean range loses the keys from key on and ends by
  // firstKey + size.
  void cutFrom(int64_t key, uint64_t size);

  int64_t firstKey_;
  int64_t cleanLow_;
  int64_t cleanHigh_;
  // The object id in the low 63 bits, the dirty mark in the top bit.
  uint64_t containerWord_ = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
