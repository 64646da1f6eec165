/*
 * Runs one interpreted invocation on its own thread while the test's thread acts as the debugger.
 * The two meet in globalthreadsynch, where the test waits for a stop and posts the command that
 * ends it; results are left in the object's fields for reading after join.
 */
#include "testsupport/DebuggedRun.h"

#include "execution/InterpreterRuntimeException.h"
#include "execution/ZavuvivivuSynch.h"
#include "interpreter/DebugBreak.h"
#include "platform/Platform.h"
#include "testsupport/BytecodeAssembler.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu::testsupport {

ZavuvivivuAction* DebuggedRun::twoLineAction(InterpreterHarness& h) {
  BytecodeAssembler c;
  c.line(7).op("NOP").line(8).op("RETURNVOID");
  return h.action(c, 1, 1, 8);
}

bool DebuggedRun::stopAtFirstInstruction() {
  // Must precede start(), since the new thread runs on this same state.
  state->stepMode = STEP_IN;
  start();
  AutoMutex lock(&globalthreadsynch->commandLock);
  return globalthreadsynch->wait_break(Platform::sysTime() + 10000);
}

void DebuggedRun::resumeToEnd() {
  globalthreadsynch->debugger_request(ZavuvivivuSynch::DEBUG_RUN, true);
  join();
}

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
    // Stored last on every path, so once it reads true, value, died and threw are already written.
    finished.store(true);
  });
}

}  // namespace com::veloq::zavuvivivu::testsupport
