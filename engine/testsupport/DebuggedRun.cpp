#include "testsupport/DebuggedRun.h"

#include "interpreter/InterpreterRuntimeException.h"

namespace com::veloq::zavuvivivu::testsupport {

void DebuggedRun::start() {
  thread_ = std::thread([this] {
    try {
      for (;;) {
        Continuation<ZavuvivivuValue, void>::Result r = h_.resume(*state);
        if (r.isDone()) {
          value = r.value();
          break;
        }
      }
    } catch (const InterpreterKillThisThreadException&) {
      died = true;
    } catch (...) {
      threw = true;
    }
    finished.store(true);
  });
}

}  // namespace com::veloq::zavuvivivu::testsupport
