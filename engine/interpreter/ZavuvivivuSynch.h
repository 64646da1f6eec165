// ZavuvivivuSynch: the engine's one meeting point between the interpreters
// running on context threads and the parties that pause them (the debugger,
// the CPU profiler, the engine shutdown). It records the engine-wide
// interpreter mode and holds the two reader/writer locks with which a party
// pauses every running interpreter.
//
// Protocol for switching the mode (the debugger and the profiler):
//   take restartLock for writing (1000 ms), raise modeSwitchPending, take
//   modeLock for writing, lower modeSwitchPending, change interpreterMode,
//   release modeLock, then restartLock.
// Interpreters pick their kind from interpreterMode when they start
// (kDebugMode: the debugging interpreter; else kProfileMode: the profiling
// one; else the standard one) and leave their byte code at the next stop
// point while modeSwitchPending is raised or the mode holds a bit they do
// not serve.
//
// There is exactly one, globalthreadsynch, made by static initialisation
// and never destroyed.
//
// Thread safety: modeSwitchPending and interpreterMode are atomics that the
// interpreters read without a lock (a stale value only delays their exit to
// the next stop point); interpreterMode changes only while modeLock is held
// for writing. Lock order: restartLock, then modeLock, then commandLock.
// stoppedContext is written under commandLock, and cleared without it by
// the interpreter whose context's call finished.
#ifndef VQENGINE_INTERPRETER_ZAVUVIVIVUSYNCH_H
#define VQENGINE_INTERPRETER_ZAVUVIVIVUSYNCH_H

#include <atomic>
#include <cstdint>
#include <functional>

#include "logging/MultiReaderSingleWriter.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {

class BreakpointRegistry;
class Context;

class ZavuvivivuSynch {
 public:
  // Bits of interpreterMode.
  static constexpr uint32_t kDebugMode = 1;
  static constexpr uint32_t kProfileMode = 2;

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
  // Read side: held by interpreters while they run byte code (when the
  // engine was started for debugging); write side: whoever paused them all.
  com::veloq::MultiReaderSingleWriter modeLock{"Interpreter mode lock"};
  // Write side only: held by the one party that owns the current stop or
  // mode switch.
  com::veloq::MultiReaderSingleWriter restartLock{"Interpreter restart lock"};
  com::veloq::Mutex commandLock{"Debug command lock"};
  // The context whose interpreter the debugger stopped or steps, or null.
  std::atomic<Context*> stoppedContext{nullptr};

  // --- breakpoints (http/BreakpointRegistry) ---
  // The debugger's breakpoints: made with the synchroniser, owned by it.
  BreakpointRegistry* const breakpoints;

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
