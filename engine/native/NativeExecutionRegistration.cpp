// The native layer's entries in the execution layer's table of native hooks
// (execution/NativeExecutionHooks.h), filled when the engine library loads.
#include "execution/NativeExecutionHooks.h"
#include "native/LLVMRunner.h"
#include "native/NativeExceptions.h"

namespace com::veloq::zavuvivivu {

namespace {

struct Registration {
  Registration() {
    NativeExecutionHooks& hooks = nativeExecutionHooks;
    hooks.runsNatively = &LLVMRunner::runsNatively;
    hooks.start = [](MThread& instance, const ZavuvivivuAction* action, ZavuvivivuValue* arguments,
                     bool keepParameters) -> MThread::RunResult {
      return LLVMRunner::start(instance, action, arguments, keepParameters);
    };
    hooks.threadEnded = &LLVMRunner::threadEnded;
    hooks.readExceptionTables = &forceReadExceptionTables;
  }
} registration;

}  // namespace

}  // namespace com::veloq::zavuvivivu
