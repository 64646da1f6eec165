// testsupport::NativeRun: runs C++ code as the native code of an action, on
// a real LLVMRunner (its coroutine stack, its requests to the worker), for a
// monitor instance in a context of its own (InterpreterHarness's), so that
// the run-time support functions can be called as compiled code calls them.
//
//   testsupport::NativeRun native;
//   ZavuvivivuValue v = native.run([](MThread* thread) { return currentTimeImpl(thread); });
//
// run resumes the runner until the body returns; an ROZ exception that no
// native frame catches leaves run as InterpreterRuntimeExceptionException<
// ZavuvivivuEPLException*>, other failures as the runner raises them.
// onSuspend, when set, is called (on the test's thread, off the coroutine)
// each time the body suspends, before the runner is resumed.
//
// Thread safety: make, use and destroy on the test's thread; one run at a
// time per program (the body is held process-wide for the entry point).
#ifndef VQENGINE_TESTSUPPORT_NATIVERUN_H
#define VQENGINE_TESTSUPPORT_NATIVERUN_H

#include <functional>

#include "testsupport/InterpreterHarness.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class MThread;
class ZavuvivivuAction;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

class NativeRun {
 public:
  using Body = std::function<ZavuvivivuValue(MThread* thread)>;

  // The instance is persistent as told.
  explicit NativeRun(bool persistent = false);
  ~NativeRun();
  NativeRun(const NativeRun&) = delete;
  NativeRun& operator=(const NativeRun&) = delete;

  ZavuvivivuValue run(const Body& body);
  // The same for compiled, an action of the harness's monitor whose native
  // entries are bound (its module built), run as it is.
  ZavuvivivuValue runCompiled(ZavuvivivuAction* compiled);

  MThread* instance() const { return harness.instance.get(); }
  // The action whose native code the body is.
  ZavuvivivuAction* action = nullptr;
  // Times the body suspended in the last run.
  int suspensions = 0;
  std::function<void()> onSuspend;
  InterpreterHarness harness;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
