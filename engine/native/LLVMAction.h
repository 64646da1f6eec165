// LLVMAction: the native form of one ROZ action or routine body: its action
// function pair (the body), its engine entry pair (what the native runner
// calls, taking the instance and the argument slots), the stack slots of its
// parameters and locals, its profiler depth, its temporaries array and, for
// a block that writes its parameters back, the slots that receive them. The
// ZavuvivivuAction owns it; making a new one for the same action frees the
// old one.
//
// Actions of one owner need not have distinct names (every stream query's
// clause actions are called alike), so the module's symbol table may have
// given the engine entry a suffixed name: the loaded library is searched for
// the name each entry actually got, never for one rebuilt from the action's.
//
// Thread safety: built by the compiling thread; read-only once the module is
// built.
#ifndef VQENGINE_NATIVE_LLVMACTION_H
#define VQENGINE_NATIVE_LLVMACTION_H

#include <string>
#include <vector>

#include "native/LLVMFunction.h"
#include "native/LLVMSplit.h"
#include "native/LLVMValue.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuAction;
}

namespace com::veloq {

class LLVMBuilder;

class LLVMAction {
 public:
  // Declares the action function and the engine entry in the builder's
  // current module and installs the result as action's native form.
  LLVMAction(LLVMBuilder* builder, zavuvivivu::ZavuvivivuAction* action);
  LLVMAction(const LLVMAction&) = delete;
  LLVMAction& operator=(const LLVMAction&) = delete;

  // Completes the engine entry (argument slots in, result slot out) and opens
  // the action function: temporaries array, parameter and local slots, stack
  // check at line and the profiler entry. The body is emitted after it.
  void start(LLVMBuilder* builder, unsigned line);

  // The native form of action, or null (also for no action).
  static LLVMAction* getLLVMAction(zavuvivivu::ZavuvivivuAction* action);

  zavuvivivu::ZavuvivivuAction* getAction() const { return action_; }
  const LLVMFunction& getActionFunction() const { return actionFunction_; }
  const LLVMFunction& getEngineFunction() const { return engineFunction_; }
  // The symbol of the engine entry in the stream's module, as given when it
  // was declared (kept apart from the function, which the module owns).
  const std::string& getEngineSymbol(unsigned stream) const { return engineSymbols_[stream]; }
  const std::vector<LLVMValue>& getLocals() const { return locals_; }
  const LLVMValue& getProfilerDepth() const { return profilerDepth_; }
  const LLVMValue& getTmpCVArray() const { return tmpCVArray_; }
  void setTmpCVArray(const LLVMValue& array) { tmpCVArray_ = array; }
  // At a void return of the action function: when the run handed the
  // prologue argument slots to keep (LLVMRunner::start with
  // keepParameters), the mirrored enclosing locals' final values are
  // written into them. Nothing for an action that never writes back.
  void writeBackParameters(LLVMBuilder* builder);

 private:
  zavuvivivu::ZavuvivivuAction* action_;
  LLVMFunction actionFunction_;
  LLVMFunction engineFunction_;
  LLVMSplit<std::string> engineSymbols_;
  std::vector<LLVMValue> locals_;
  LLVMValue profilerDepth_;
  LLVMValue tmpCVArray_;
  // The slots taken from the instance's record by the prologue (null when
  // the run keeps nothing); empty unless LLVMRunner::writesBackParameters.
  LLVMValue keptParameters_;
};

}  // namespace com::veloq

#endif
