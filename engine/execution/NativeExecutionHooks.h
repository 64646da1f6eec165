// NativeExecutionHooks: how a monitor instance reaches native code, whose
// runner lives in a layer above the execution layer (native/LLVMRunner).
// The native layer fills the table when the engine library loads
// (native/NativeExecutionRegistration.cpp); every entry starts as the answer
// of an engine without native code (nothing runs natively, nothing to free).
//
//   if (nativeExecutionHooks.runsNatively(instance, action)) return nativeExecutionHooks.start(...);
//
// Thread safety: the entries are written before main starts and only read
// afterwards, from any thread. Each is one indirect call, as cheap as the
// direct call into the other layer that it stands for.
#ifndef VQENGINE_EXECUTION_NATIVEEXECUTIONHOOKS_H
#define VQENGINE_EXECUTION_NATIVEEXECUTIONHOOKS_H

#include <stdexcept>

#include "execution/MThread.h"

namespace com::veloq::zavuvivivu {

struct NativeExecutionHooks {
  // Whether instance runs action natively (LLVMRunner::runsNatively).
  bool (*runsNatively)(const MThread& instance, const ZavuvivivuAction* action) =
      [](const MThread&, const ZavuvivivuAction*) { return false; };
  // Runs action natively for instance (LLVMRunner::start); only called
  // where runsNatively said so.
  MThread::RunResult (*start)(MThread& instance, const ZavuvivivuAction* action, ZavuvivivuValue* arguments,
                              bool keepParameters) = [](MThread&, const ZavuvivivuAction*, ZavuvivivuValue*,
                                                        bool) -> MThread::RunResult {
    throw std::logic_error("no native runner");
  };
  // The calling worker thread ends: frees its cached native stack.
  void (*threadEnded)() = [] {};
  // Throws and catches one exception so that the unwinder has read the
  // exception tables before the first ROZ exception needs them; the
  // milliseconds it took.
  unsigned long (*readExceptionTables)() = [] { return 0UL; };
};

// The process-wide table.
extern NativeExecutionHooks nativeExecutionHooks;

}  // namespace com::veloq::zavuvivivu

#endif
