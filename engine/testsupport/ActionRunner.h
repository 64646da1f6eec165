// testsupport::ActionRunner: runs monitor actions in tests, in place of the
// byte-code interpreter, which installs itself as MThread's action runner in
// the engine.
//
// While one lives it is the installed runner (MThread::setActionRunner);
// destroying it puts back the runner installed before it (none, or the
// interpreter of a RozRunner around it). Each action a test runs gets a body: a function
// of the instance and the arguments that returns the action's result or a
// continuation (the action suspended). An action without a body raises
// ZavuvivivuException "No test body for action <name>" (OtherInternalException).
//
//   testsupport::ActionRunner runner;
//   runner.define(&action, [](MThread&, ZavuvivivuValue* args) {
//     return MThread::RunResult(ZavuvivivuValue::fromInt(args[0].i * 2));
//   });
//   instance.run(&action, args, false);   // runner.runs(&action) == 1
//
// Thread safety: one runner at a time; define before any context runs an
// action; the bodies run on the threads of the instances' contexts and the
// run counts are atomic.
#ifndef VQENGINE_TESTSUPPORT_ACTIONRUNNER_H
#define VQENGINE_TESTSUPPORT_ACTIONRUNNER_H

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "execution/MThread.h"

namespace com::veloq::zavuvivivu::testsupport {

class ActionRunner {
 public:
  using Body = std::function<MThread::RunResult(MThread& instance, ZavuvivivuValue* arguments)>;

  ActionRunner();
  ~ActionRunner();
  ActionRunner(const ActionRunner&) = delete;
  ActionRunner& operator=(const ActionRunner&) = delete;

  // The body of action from now on.
  void define(const ZavuvivivuAction* action, Body body);
  // How often action ran.
  unsigned runs(const ZavuvivivuAction* action) const;

 private:
  struct Entry {
    Body body;
    std::atomic<unsigned> runs{0};
  };
  static MThread::RunResult dispatch(MThread& instance, ZavuvivivuAction* action, ZavuvivivuValue* arguments,
                                     bool option);

  std::map<const ZavuvivivuAction*, std::unique_ptr<Entry>> entries_;
  MThread::ActionRunner previous_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
