// ZavuvivivuSynch: the engine's one meeting point between the interpreters
// running on context threads and the parties that pause them (the debugger's
// stops and pages, the CPU profiler, the engine shutdown). It records the
// engine-wide interpreter mode, holds the two reader/writer locks with which
// a party pauses every running interpreter, the state of a stop (whether the
// engine is stopped, in which context and why), the one pending debugger
// command and the engine's breakpoints. It holds no policy: the parties
// follow the protocols below.
//
// Switching the mode (the debugger facade and the profiler): take
//   restartLock for writing (1000 ms), pauseInterpreters(), change
//   interpreterMode, release modeLock, then restartLock (switchMode).
// Stopping the engine (an interpreter at a breakpoint, a step or an error;
//   the debugger's stop job): take restartLock for writing,
//   pauseInterpreters(), then under commandLock enterStopLocked() and take
//   commands with get_request_locked(); leaveStopLocked(), release
//   commandLock, let the interpreters go, signal_restart(), release
//   restartLock.
// Interpreters pick their kind from interpreterMode when they start
// (kDebugMode: the debugging interpreter; else kProfileMode: the profiling
// one; else the standard one) and leave their byte code at the next stop
// point while modeSwitchPending is raised or the mode holds a bit they do
// not serve.
//
// There is exactly one, globalthreadsynch, made by static initialisation
// and never destroyed.
//
// Thread safety: the flags, the mode, stoppedContext and reason are atomics
// read without a lock (relaxed at the interpreters' stop points: a stale
// value only delays their exit to the next one); interpreterMode changes
// only while modeLock is held for writing. stopped, stoppedInInterpreter,
// stoppedContext, reason and command are written under commandLock, except
// that interrupt_waits sets the first two before taking it and the end of
// the stopped context's call clears stoppedContext without it. Lock order:
// restartLock, then modeLock, then commandLock, then an interpreter state's
// data lock.
#ifndef VQENGINE_EXECUTION_ZAVUVIVIVUSYNCH_H
#define VQENGINE_EXECUTION_ZAVUVIVIVUSYNCH_H

#include <atomic>
#include <cstdint>
#include <functional>

#include "logging/MultiReaderSingleWriter.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {

class BreakpointRegistry;
class Context;

class ZavuvivivuSynch {
 public:
  // Bits of interpreterMode.
  static constexpr uint32_t kDebugMode = 1;
  static constexpr uint32_t kProfileMode = 2;

  // Debugger commands (command); an interpreter handed any other non-zero
  // code resumes without stepping. DEBUG_END ends the debugging session:
  // the party holding the stop (and so modeLock for writing) clears
  // kDebugMode and lets the engine go, as DEBUG_RUN does.
  enum DebugCommand : uint32_t {
    DEBUG_STEP = 1,
    DEBUG_RUN = 2,
    DEBUG_STEPOUT = 3,
    DEBUG_STEPOVER = 4,
    DEBUG_END = 5
  };

  ZavuvivivuSynch();
  // Frees the breakpoint registry.
  ~ZavuvivivuSynch();
  ZavuvivivuSynch(const ZavuvivivuSynch&) = delete;
  ZavuvivivuSynch& operator=(const ZavuvivivuSynch&) = delete;

  // Raised by a party waiting for the write side of modeLock: running
  // interpreters leave at their next stop point (the stop byte).
  std::atomic<bool> modeSwitchPending{false};
  // kDebugMode and kProfileMode; no other bit is set by the system.
  std::atomic<uint32_t> interpreterMode{0};
  // The debugging interpreter stops with the reason "error" where an ROZ
  // runtime error leaves it. Written by the debugger's pages.
  std::atomic<bool> breakOnErrors{false};
  // Read side: held by interpreters while they run byte code (when the
  // engine was started for debugging); write side: whoever paused them all.
  com::veloq::MultiReaderSingleWriter modeLock{"Interpreter mode lock"};
  // Write side only: held by the one party that owns the current stop or
  // mode switch. A party that takes it at once knows nobody stops the engine.
  com::veloq::MultiReaderSingleWriter restartLock{"Interpreter restart lock"};
  // Guards the stop state and command; the mutex of the three conditions.
  com::veloq::Mutex commandLock{"Debug command lock"};
  // The engine is stopped: a stopper paused every interpreter and waits for
  // a command.
  std::atomic<bool> stopped{false};

  // --- breakpoints (BreakpointRegistry) ---
  // The debugger's breakpoints: made with the synchroniser, owned by it.
  BreakpointRegistry* const breakpoints;

  // The current stop is an interpreter at a breakpoint, a step or an error
  // (true) rather than the debugger's stop request (false).
  std::atomic<bool> stoppedInInterpreter{false};
  // The context whose interpreter the debugger stopped or steps, or null.
  // It stays set after the stop until a run command or the end of that
  // context's call, and stops in other contexts wait meanwhile.
  std::atomic<Context*> stoppedContext{nullptr};
  // Why the engine last stopped: "breakpoint", "step", "error" or
  // "request" (a static text); kept after the stop ends.
  std::atomic<const char*> reason{""};
  // The pending debugger command; 0 for none. One slot: a newer command
  // replaces one nobody took. Under commandLock.
  uint32_t command = 0;
  // Broadcast when a command is posted.
  com::veloq::Condition commandPosted{commandLock};
  // Broadcast when a stopper starts waiting for a command, and by
  // interrupt_waits.
  com::veloq::Condition breakReached{commandLock};
  // Broadcast by signal_restart when a stopper lets the engine run again.
  com::veloq::Condition restartSignal{commandLock};

  // --- commands and stops ---
  // Waits until the engine is stopped; the caller holds commandLock.
  // deadlineMs is an absolute time of Platform::sysTime, 0 for none. True
  // when stopped is (or becomes) set, false once the deadline has passed.
  bool wait_break(unsigned long deadlineMs);
  // At shutdown: marks the engine stopped (not in an interpreter) and wakes
  // every wait_break, present and future.
  void interrupt_waits();
  // Posts code: a run command clears stoppedContext; the code replaces any
  // pending one and commandPosted is broadcast. 0 when the engine is not
  // stopped (the command stays stored); otherwise, unless noWait, waits once
  // for the restart when code is DEBUG_RUN or DEBUG_END or the stop is in
  // an interpreter; then 1 when stopped in an interpreter, else 2.
  unsigned debugger_request(unsigned code, bool noWait);
  // Discards the pending command; the caller holds commandLock.
  void clear_commands_locked() { command = 0; }
  // Wakes the debugger requests waiting for the engine to run again.
  void signal_restart();
  // The caller holds commandLock: wakes the waiters for a stop, waits until
  // a command is posted, takes it (command back to 0) and returns it.
  unsigned get_request_locked();
  // get_request_locked, taking and releasing commandLock itself.
  unsigned get_request();

  // Publishes a stop under commandLock (held by the caller): in an
  // interpreter (stoppedContext = context) or by request (context null),
  // with its static reason text; a command posted before is discarded.
  void enterStopLocked(bool inInterpreter, Context* context, const char* why);
  // Ends the published stop; the caller holds commandLock.
  void leaveStopLocked() { stopped.store(false, std::memory_order_release); }

  // Pauses every interpreter: raises modeSwitchPending, takes modeLock for
  // writing (timeoutMs as MultiReaderSingleWriter::writeLock; 0 waits
  // without limit) and lowers it. Throws LockTimeoutException on a
  // time-out, with the flag lowered and the lock not taken. The caller
  // holds restartLock for writing.
  void pauseInterpreters(unsigned timeoutMs = 0);

  // Sets or clears bits of interpreterMode by the switching protocol above;
  // the restart lock is waited for at most restartTimeoutMs, the mode lock
  // at most modeTimeoutMs (0: without limit). Throws LockTimeoutException
  // when either wait times out, leaving the mode as it was.
  // whileStopped (when given) runs after the change, before the locks are
  // released, while every interpreter is still stopped.
  void switchMode(uint32_t bits, bool on, unsigned restartTimeoutMs, unsigned modeTimeoutMs,
                  const std::function<void()>& whileStopped = {});
};

// The engine's single synchroniser.
extern ZavuvivivuSynch* const globalthreadsynch;

}  // namespace com::veloq::zavuvivivu

#endif
