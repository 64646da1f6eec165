/*
 * Drains the marking work list, copying each entry out before marking adds more.
 */
#include "execution/GCState.h"

namespace com::veloq::zavuvivivu {

void GCState::markPending() {
  while (pending->count() > 0) {
    PendingMark next = pending->pop();
    next.slot->o = next.mark(next.type, *next.slot, *this);
  }
}

}  // namespace com::veloq::zavuvivivu
