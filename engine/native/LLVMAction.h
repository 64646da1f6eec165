// LLVMAction: the native form of one ROZ action or routine body: its action
// function pair (the body), its engine entry pair (what the native runner
// calls, taking the instance and the argument slots), the stack slots of its
// parameters and locals, its profiler depth and its temporaries array. The
// ZavuvivivuAction owns it; making a new one for the same action frees the
// old one.
//
// Thread safety: built by the compiling thread; read-only once the module is
// built.
#ifndef VQENGINE_NATIVE_LLVMACTION_H
#define VQENGINE_NATIVE_LLVMACTION_H

#include <vector>

#include "native/LLVMFunction.h"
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
  const std::vector<LLVMValue>& getLocals() const { return locals_; }
  const LLVMValue& getProfilerDepth() const { return profilerDepth_; }
  const LLVMValue& getTmpCVArray() const { return tmpCVArray_; }
  void setTmpCVArray(const LLVMValue& array) { tmpCVArray_ = array; }

 private:
  zavuvivivu::ZavuvivivuAction* action_;
  LLVMFunction actionFunction_;
  LLVMFunction engineFunction_;
  std::vector<LLVMValue> locals_;
  LLVMValue profilerDepth_;
  LLVMValue tmpCVArray_;
};

}  // namespace com::veloq

#endif
