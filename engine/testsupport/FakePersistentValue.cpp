/*
 * Implements a persistent object that remembers only how large a recovered row was, not its cells.
 */
#include "testsupport/FakePersistentValue.h"

namespace com::veloq::zavuvivivu::testsupport {

FakePersistentValue::FakePersistentValue(uint64_t id)
    : ZavuvivivuObjectBaseGS(nullptr, ZavuvivivuObjectBase::nullArgs, false), persistence::DirtyableObject(id) {}

void FakePersistentValue::recoverValues(const persistence::TypedValuesImpl<8, 1>& row,
                                        persistence::RecoveredObjects*) {
  recoveredCells = row.size();
}

// The copy shares the id but not the counters: it starts with persisted 0 and recoveredCells -1.
ZavuvivivuObjectBase* FakePersistentValue::copyForEnqueue(const CorrObjBaseConstructorArgs&) {
  return new FakePersistentValue(getObjId());
}

}  // namespace com::veloq::zavuvivivu::testsupport
