/*
 * Supplies the behaviour a continuation inherits when it overrides nothing, and the state names
 * that status texts print.
 */
#include "execution/Continuation.h"

namespace com::veloq::zavuvivivu {

// Indexed by State's numeric values, so the names must keep the enum's order: BLOCKED is 4 and
// selects the fifth.
const char* const BaseContinuation::STATE_NAMES[6] = {"EMPTY", "IDLE", "RUNNABLE", "RUNNING", "BLOCKED", "SUSPENDED"};

const char* BaseContinuation::stateName(unsigned state) {
  return state < sizeof(STATE_NAMES) / sizeof(STATE_NAMES[0]) ? STATE_NAMES[state] : "UNKNOWN";
}

BaseContinuation::~BaseContinuation() = default;

void BaseContinuation::toString(StringBuffer& out) { out << "Continuation"; }

void BaseContinuation::notifyExecutionFinished(Context&) {}

bool BaseContinuation::takeReadLock() { return true; }

BaseContinuation::State BaseContinuation::getState() { return RUNNABLE; }

}  // namespace com::veloq::zavuvivivu
