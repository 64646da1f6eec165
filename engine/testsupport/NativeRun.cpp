#include "testsupport/NativeRun.h"

#include <memory>

#include "execution/Continuation.h"
#include "execution/MThread.h"
#include "native/LLVMRunner.h"
#include "testsupport/TestMonitor.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

NativeRun::Body* currentBody = nullptr;

ZavuvivivuValue runCurrentBody(MThread* thread, ZavuvivivuValue* /*args*/) { return (*currentBody)(thread); }

}  // namespace

NativeRun::NativeRun(bool persistent) : harness(persistent) {
  action = harness.monitor->action("native", {});
  action->llvmEntry = &runCurrentBody;
  action->llvmProfilingEntry = &runCurrentBody;
}

NativeRun::~NativeRun() = default;

ZavuvivivuValue NativeRun::run(const Body& body) {
  Body held = body;
  currentBody = &held;
  struct Clear {
    ~Clear() { currentBody = nullptr; }
  } clear;
  return runCompiled(action);
}

ZavuvivivuValue NativeRun::runCompiled(ZavuvivivuAction* compiled) {
  suspensions = 0;
  LLVMRunner::Result r = LLVMRunner::start(*harness.instance, compiled, nullptr);
  while (!r.isDone()) {
    ++suspensions;
    if (onSuspend) onSuspend();
    std::unique_ptr<Continuation<ZavuvivivuValue>> runner(r.continuation());
    r = runner->resume(harness.context.get());
    if (r.continuation() == runner.get()) runner.release();
  }
  return r.value();
}

}  // namespace com::veloq::zavuvivivu::testsupport
