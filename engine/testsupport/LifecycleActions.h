// testsupport lifecycle helpers: what tests of ending monitor instances
// share: an ondie action that takes its exception and reason, the text of
// an optional<string> argument, and an action continuation that waits once.
//
//   NameStore::Locker locked;
//   ZavuvivivuAction* ondie = testsupport::addOndieAction(monitor);
//   runner.define(ondie, [](MThread&, ZavuvivivuValue* args) {
//     log(testsupport::optionalText(args[1]));              // "EPL_DELETED"
//     return MThread::RunResult(new testsupport::WaitOnce(false));
//   });
//
// Thread safety: addOndieAction under the name store's change locks; the
// rest as the values they read.
#ifndef VQENGINE_TESTSUPPORT_LIFECYCLEACTIONS_H
#define VQENGINE_TESTSUPPORT_LIFECYCLEACTIONS_H

#include <string>

#include "execution/Continuation.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class Monitor;
class ZavuvivivuAction;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

// Adds "ondie"(optional<com.veloq.exceptions.Exception> exception,
// optional<string> reason) to monitor and returns it; the caller makes it
// the monitor's ondie (Monitor::setLifecycleActions).
ZavuvivivuAction* addOndieAction(Monitor* monitor);

// The text an optional<string> argument holds; "-" when empty and
// "<no argument>" for null.
std::string optionalText(ZavuvivivuValue value);

// A continuation of an action that waits once, then completes (or, with
// fail, throws std::runtime_error "ondie failed later").
class WaitOnce : public Continuation<ZavuvivivuValue> {
 public:
  explicit WaitOnce(bool fail = false) : fail_(fail) {}
  Result resume(Context* context) override;
  void toString(StringBuffer& out) override;

 private:
  bool fail_;
  bool waited_ = false;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
