#include "types/PersistentSequence.h"

#include <algorithm>

namespace com::veloq::zavuvivivu {

PersistentSequence::PersistentSequence(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, int64_t firstKey)
    : ZavuvivivuSequence(type, args), firstKey_(firstKey), cleanLow_(firstKey), cleanHigh_(firstKey) {}

void PersistentSequence::containerNowDirty() {
  MThread* owner = getOwner();
  if (owner == nullptr || isDirty()) return;
  registerDirtyWithOwner(owner);
  containerWord_ |= kDirtyMark;
}

void PersistentSequence::rowsWritten() {
  cleanLow_ = firstKey_;
  cleanHigh_ = firstKey_ + static_cast<int64_t>(size());
  containerWord_ &= ~kDirtyMark;
}

void PersistentSequence::moveFront(int64_t key, int64_t step, uint64_t newSize) {
  cleanLow_ = std::max(firstKey_, std::min(std::max(cleanLow_, key), cleanHigh_));
  cleanHigh_ = std::max(cleanHigh_, cleanLow_);
  containerNowDirty();
  firstKey_ += step;
  cleanLow_ = std::max(cleanLow_, firstKey_);
  cleanHigh_ = std::max(cleanLow_, std::min(firstKey_ + static_cast<int64_t>(newSize), cleanHigh_));
}

void PersistentSequence::cutFrom(int64_t key, uint64_t size) {
  cleanHigh_ = std::min(firstKey_ + static_cast<int64_t>(size), std::max(cleanLow_, std::min(cleanHigh_, key)));
  cleanLow_ = std::min(cleanLow_, cleanHigh_);
  containerNowDirty();
}

// A new first element: the old rows keep their keys, the new key lies below
// the clean range (the clipping at key firstKey leaves the range as it is).
void PersistentSequence::insertedFirst(uint64_t size) { moveFront(firstKey_, -1, size + 1); }

// A new last element: its key lies at or beyond cleanHigh already.
void PersistentSequence::insertedLast(uint64_t) { containerNowDirty(); }

// Every element from index on moves to the next key.
void PersistentSequence::insertingBackHalf(uint64_t index, uint64_t size) {
  cutFrom(firstKey_ + static_cast<int64_t>(index), size);
}

// The elements before index move to the key below theirs; the new one takes
// the key below the old key of element index.
void PersistentSequence::insertingFrontHalf(uint64_t index, uint64_t size) {
  moveFront(firstKey_ + static_cast<int64_t>(index), -1, size + 1);
}

// The elements before index move to the key above theirs.
void PersistentSequence::removingFrontSide(uint64_t index, uint64_t size) {
  moveFront(firstKey_ + static_cast<int64_t>(index) + 1, 1, size - 1);
}

// The elements after index move to the key below theirs. The range is
// clipped to the new end: clipped to the old one, an emptied range could be
// left beyond the last key, breaking cleanHigh <= firstKey + size for the
// snapshot that walks the keys outside it.
void PersistentSequence::removingBackSide(uint64_t index, uint64_t size) {
  cutFrom(firstKey_ + static_cast<int64_t>(index), size - 1);
}

}  // namespace com::veloq::zavuvivivu
