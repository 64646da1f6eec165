// LiveMonitor: the monitor of an ROZ source compiled through the whole
// pipeline (natively, inside a compiled runtime, when asked), its one
// instance kept alive by a listener, for benchmarks that time one of its
// actions entered the way the scheduler enters one (MThread::evaluate) on
// the instance's context's worker, by that worker's CPU time.
//
// Thread safety: make, use and destroy on the benchmark's thread.
#ifndef VQBENCH_ENGINE_LIVEMONITOR_H
#define VQBENCH_ENGINE_LIVEMONITOR_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "InterpreterWorkloads.h"
#include "execution/MThread.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/ResumeToEnd.h"
#include "testsupport/RozRunner.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu::benchsupport {

class LiveMonitor {
 public:
  // Compiles and starts source and finds monitor's action; when any of it
  // fails (or native code was asked for and the action got none) state is
  // told why and action() is null.
  LiveMonitor(benchmark::State& state, const char* source, const std::string& monitor, const std::string& name,
              bool native) {
    if (native) compiled_.emplace();
    const testsupport::RozRunner::Outcome out = roz_.run(source);
    if (!out.errors.empty()) {
      state.SkipWithError(out.errors[0].c_str());
      return;
    }
    const ZavuvivivuAction* action = roz_.action(monitor, name);
    if (action == nullptr || roz_.instances() != 1) {
      state.SkipWithError((monitor + " did not start").c_str());
      return;
    }
    if (native && action->llvmEntry == nullptr) {
      state.SkipWithError(("the code generator gave " + monitor + "." + name + " no native code").c_str());
      return;
    }
    action_ = action;
  }

  const ZavuvivivuAction* action() const { return action_; }
  testsupport::RozRunner& roz() { return roz_; }

  // body(instance) on the instance's context; cpu becomes the CPU time it took.
  template <typename Body>
  int64_t onInstance(double& cpu, Body body) {
    int64_t result = 0;
    testsupport::runOn(roz_.context(), [&](Context* context) {
      MThread* instance = context->copyMThreads().at(0);
      result = timedOnThisThread(cpu, [&] { return body(instance); });
    });
    return result;
  }

  // action(n) once; a time slice that ends inside it suspends it, and it
  // goes on at once.
  int64_t evaluate(int64_t n, double& cpu) {
    return onInstance(cpu, [&](MThread* instance) {
      ZavuvivivuValue args[1] = {ZavuvivivuValue::fromInt(n)};
      return testsupport::resumeToEnd(instance->evaluate(action_, args)).value().i;
    });
  }

 private:
  std::optional<testsupport::CompiledRuntime> compiled_;
  testsupport::RozRunner roz_;
  const ZavuvivivuAction* action_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu::benchsupport

#endif
