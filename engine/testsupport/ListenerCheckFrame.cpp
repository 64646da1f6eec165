/*
 * Builds by hand the stack of checker scopes that a rule expects to find around a listener or
 * expression inside an action body. The constructor pushes the scopes from the outermost in and
 * hangs a new action on the owner; declareLocal and assignTo then add what a test needs before it
 * calls a rule, and the destructor unwinds it all.
 */
#include "testsupport/ListenerCheckFrame.h"

#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::testsupport {

ListenerCheckFrame::ListenerCheckFrame(const char* source, unsigned nodeType, ZavuvivivuTypeDependent* owner,
                                       bool inMonitor, bool listenerScope)
    : frame_(source, nodeType), inMonitor_(inMonitor), listenerScope_(listenerScope) {
  pSemanticChecker c = frame_.ctx();
  // Without a checker nothing is pushed and action_ stays null, so declareLocal and assignTo need
  // found() to be true.
  if (c == nullptr) return;
  CHECKER_PUSH(c, global);
  checker::enterUnit(c, false, nullptr, nullptr, false);
  if (inMonitor_) {
    CHECKER_PUSH(c, monitor);
    CHECKER_TOP(c, monitor)->monitorType = nullptr;
    CHECKER_TOP(c, monitor)->startupAction = nullptr;
  }
  CHECKER_PUSH(c, TopLevelScope);
  CHECKER_TOP(c, TopLevelScope)->owner = owner;
  action_ = new ZavuvivivuAction(owner, "body", nullptr, vqtl::Vector<ZavuvivivuType*>(), vqtl::Vector<std::string>(),
                                 false, true);
  owner->addAction(action_);  // named uniquely, so the owner always takes it (and deletes it)
  CHECKER_PUSH(c, ActionScope);
  checker::enterAction(c, action_);
  CHECKER_PUSH(c, LocalScope);
  // The scopes point at this object's own members, so names and bits set later through
  // declareLocal are seen by the rules at once.
  CHECKER_TOP(c, LocalScope)->locals = &locals_;
  CHECKER_PUSH(c, LocalInitialisedVars);
  CHECKER_TOP(c, LocalInitialisedVars)->initialised = &initialised_;
  if (listenerScope_) {
    CHECKER_PUSH(c, LocalScope);
    // The listener's block gets its own name table, apart from the body's locals.
    CHECKER_TOP(c, LocalScope)->locals = &listenerLocals_;
    CHECKER_PUSH(c, on);
    CHECKER_TOP(c, on)->coassignCount = 0;
  }
}

ListenerCheckFrame::~ListenerCheckFrame() {
  pSemanticChecker c = frame_.ctx();
  if (c == nullptr) return;
  // Pops mirror the pushes in reverse, under the same flags; a scope pushed in only one place
  // would leave the stacks uneven.
  if (assignment_) CHECKER_POP(c, assignment);
  if (listenerScope_) {
    CHECKER_POP(c, on);
    CHECKER_POP(c, LocalScope);
  }
  CHECKER_POP(c, LocalInitialisedVars);
  CHECKER_POP(c, LocalScope);
  CHECKER_POP(c, ActionScope);
  CHECKER_POP(c, TopLevelScope);
  if (inMonitor_) CHECKER_POP(c, monitor);
  CHECKER_POP(c, global);
}

// The index that the action gives the member is the key in both locals_ and initialised_, which
// keeps the three in step.
unsigned ListenerCheckFrame::declareLocal(const char* name, ZavuvivivuType* type, bool initialised) {
  const unsigned index = action_->addMember(new ZavuvivivuMember(name, type));
  locals_.add(index, name);
  initialised_.set(index, initialised);
  return index;
}

// Call it at most once per frame: assignment_ is a flag, and the destructor pops one assignment
// scope for it.
void ListenerCheckFrame::assignTo(int localIndex) {
  pSemanticChecker c = frame_.ctx();
  CHECKER_PUSH(c, assignment);
  CHECKER_TOP(c, assignment)->targetLocal = localIndex;
  CHECKER_TOP(c, assignment)->targetType = nullptr;
  CHECKER_TOP(c, assignment)->inExpression = false;
  assignment_ = true;
}

}  // namespace com::veloq::zavuvivivu::testsupport
