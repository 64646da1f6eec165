/*
 * Marks object values, writing the pointer each mark returns back into the slot it came from.
 */
#include "types/GCState.h"

#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {

void GCState::markPending() {
  // The count is read afresh each turn, so marks queued meanwhile are handled too.
  while (pending->count() > 0) {
    PendingMark next = pending->pop();
    next.slot->o = next.mark(next.type, *next.slot, *this);
  }
}

ZavuvivivuObjectBase* markObjectValue(ZavuvivivuType*, ZavuvivivuValue value, GCState& state) {
  return value.o == nullptr ? nullptr : value.o->mark(state);
}

}  // namespace com::veloq::zavuvivivu
