#include "types/PersistentSequence.h"

#include <algorithm>
#include <utility>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "runtime/ObjectHeader.h"
#include "runtime/ObjectIndexHeader.h"
#include "runtime/Schema.h"
#include "types/ZavuvivivuSequenceType.h"

namespace com::veloq::zavuvivivu {

using persistence::ObjectHeader;
using persistence::ObjectIndexHeader;
using persistence::TypedValuesImpl;

void PersistentSequence::start(const CorrObjBaseConstructorArgs& args) {
  if (args.context != nullptr) {
    init(*args.context);
  } else {
    setObjId(Context::nextObjId.fetch_add(1));
  }
  // Without tables (persistence off) there is nothing to write, and the
  // owner must not keep the sequence among its dirty objects.
  const auto& objectTable = sequenceType()->table;
  if (objectTable == nullptr) return;
  initDirty(args);
  // The object row: with an owner it is kept with the owner's new objects,
  // written at the owner's snapshot; without one it is queued at once.
  MThread* owner = getOwner();
  if (owner != nullptr) {
    owner->keepRow(getObjId(), TypedValuesImpl<1, 1>(), objectTable);
  } else {
    ObjectHeader header(nullptr, getObjId());
    objectTable->updateRow(header, TypedValuesImpl<8, 1>(objectTable->getSchema().userTypes()));
  }
  // A copy's elements are all still to be written.
  uncleanFrom(0, size());
}

PersistentSequence::~PersistentSequence() {
  changeSizeUsed(-extraBytes());
  ZavuvivivuSequenceType* type = sequenceType();
  if (type->table == nullptr) return;
  preDestroy(getOwner(), type->table);
  for (int64_t p = storedLow_; p < storedHigh_; ++p) removeRow(p);
}

persistence::TypeDisc PersistentSequence::getTypeDisc() const {
  return persistence::Schema::getType(sequenceType()->getElementType());
}

void PersistentSequence::containerNowDirty() {
  MThread* owner = getOwner();
  if (owner == nullptr || isDirty() || sequenceType()->table == nullptr) return;
  owner->addDirtyObject(this);
}

void PersistentSequence::writeRow(int64_t p, ZavuvivivuValue value) {
  const auto& contents = sequenceType()->contentsTable();
  if (contents == nullptr) return;
  TypedValuesImpl<8, 1> row(contents->getSchema().userTypes());
  row.checkSize(1);
  row.setValue(0, static_cast<unsigned>(getTypeDisc()), value);
  ObjectIndexHeader header(getObjId(), p);
  contents->updateRow(header, std::move(row));
}

void PersistentSequence::removeRow(int64_t p) {
  ObjectIndexHeader header(getObjId(), p);
  sequenceType()->contentsTable()->removeRow(header);
}

void PersistentSequence::entryUpdated(long i, ZavuvivivuValue value, bool) {
  const int64_t p = firstIndex_ + i;
  if (cleanLow_ < p && p < cleanHigh_ - 1) {
    const auto& contents = sequenceType()->contentsTable();
    if (contents != nullptr) {
      TypedValuesImpl<8, 1> row(contents->getSchema().userTypes());
      row.checkSize(1);
      row.setValue(0, static_cast<unsigned>(getTypeDisc()), value);
      queued_.insert_or_assign(p, std::move(row));
    }
  } else if (cleanLow_ < cleanHigh_ && p == cleanHigh_ - 1) {
    --cleanHigh_;
  } else if (cleanLow_ < cleanHigh_ && p == cleanLow_) {
    ++cleanLow_;
  }
  containerNowDirty();
}

void PersistentSequence::persistImpl() {
  const auto& contents = sequenceType()->contentsTable();
  const int64_t f = firstIndex_;
  const int64_t e = f + static_cast<int64_t>(size());
  if (contents != nullptr) {
    for (auto& [p, row] : queued_) {
      // A queued row whose index has since left the clean range is written
      // again below (or deleted) from the elements themselves.
      if (p < cleanLow_ || p >= cleanHigh_) continue;
      ObjectIndexHeader header(getObjId(), p);
      contents->updateRow(header, std::move(row));
    }
  }
  queued_.clear();
  clearDirty();
  if (contents != nullptr) {
    for (int64_t p = storedLow_; p < std::min(storedHigh_, f); ++p) removeRow(p);
    for (int64_t p = f; p < std::min(cleanLow_, e); ++p) writeRow(p, (*this)[static_cast<uint64_t>(p - f)]);
    for (int64_t p = std::max(storedLow_, e); p < storedHigh_; ++p) removeRow(p);
    for (int64_t p = std::max(f, cleanHigh_); p < e; ++p) writeRow(p, (*this)[static_cast<uint64_t>(p - f)]);
  }
  resetRanges();
}

void PersistentSequence::resetRanges() {
  cleanLow_ = storedLow_ = firstIndex_;
  cleanHigh_ = storedHigh_ = firstIndex_ + static_cast<int64_t>(size());
}

void PersistentSequence::clear() {
  ZavuvivivuSequence::clear();
  firstIndex_ = 0;
  containerNowDirty();
  cleanLow_ = cleanHigh_ = 0;
  queued_.clear();
}

void PersistentSequence::moveFront(int64_t index, int64_t step, uint64_t newSize) {
  cleanLow_ = std::max(firstIndex_, std::min(std::max(cleanLow_, index), cleanHigh_));
  cleanHigh_ = std::max(cleanHigh_, cleanLow_);
  containerNowDirty();
  firstIndex_ += step;
  cleanLow_ = std::max(cleanLow_, firstIndex_);
  cleanHigh_ = std::max(cleanLow_, std::min(firstIndex_ + static_cast<int64_t>(newSize), cleanHigh_));
}

void PersistentSequence::cutFrom(int64_t index, uint64_t size) {
  cleanHigh_ = std::min(firstIndex_ + static_cast<int64_t>(size), std::max(cleanLow_, std::min(cleanHigh_, index)));
  cleanLow_ = std::min(cleanLow_, cleanHigh_);
  containerNowDirty();
}

void PersistentSequence::uncleanFrom(uint64_t index, uint64_t size) {
  cutFrom(firstIndex_ + static_cast<int64_t>(index), size);
}

// A new first element: the old rows keep their indexes, the new one lies
// below the clean range.
void PersistentSequence::insertedFirst(uint64_t size) { moveFront(firstIndex_, -1, size + 1); }

// A new last element lies at or beyond cleanHigh already.
void PersistentSequence::insertedLast(uint64_t) { containerNowDirty(); }

// Every element from index on moves to the next stored index.
void PersistentSequence::insertingBackHalf(uint64_t index, uint64_t size) { uncleanFrom(index, size); }

// The elements before index move to the stored index below theirs; the new
// one takes the index below the old one of element index.
void PersistentSequence::insertingFrontHalf(uint64_t index, uint64_t size) {
  moveFront(firstIndex_ + static_cast<int64_t>(index), -1, size + 1);
}

// The elements before index move to the stored index above theirs.
void PersistentSequence::removingFrontSide(uint64_t index, uint64_t size) {
  moveFront(firstIndex_ + static_cast<int64_t>(index) + 1, 1, size - 1);
}

// The elements after index move to the stored index below theirs. The range
// is clipped to the new end: clipped to the old one, an emptied range could
// be left beyond the last element.
void PersistentSequence::removingBackSide(uint64_t index, uint64_t size) { uncleanFrom(index, size - 1); }

}  // namespace com::veloq::zavuvivivu
