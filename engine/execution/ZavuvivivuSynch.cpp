/*
 * Connects a stopper with the threads that command it, through one command slot and three
 * conditions that share commandLock. The stopper publishes its stop, then sleeps in
 * get_request_locked until debugger_request fills the slot; signal_restart later wakes the
 * requests that wait for the engine to run. Pausing the interpreters is a separate step, built on
 * modeLock and a flag that asks them to leave.
 */
#include "execution/ZavuvivivuSynch.h"

#include "execution/BreakpointRegistry.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

// Made before main runs and never destroyed: interpreters may still look at
// it while the process exits.
ZavuvivivuSynch* const globalthreadsynch = new ZavuvivivuSynch();

ZavuvivivuSynch::ZavuvivivuSynch() : breakpoints(new BreakpointRegistry()) {}

ZavuvivivuSynch::~ZavuvivivuSynch() { delete breakpoints; }

bool ZavuvivivuSynch::wait_break(unsigned long deadlineMs) {
  // Tested again after each wake-up, since a wait can end without a stop, or after the stop has
  // already ended.
  while (!stopped.load(std::memory_order_acquire)) {
    if (deadlineMs == 0) {
      breakReached.wait();
    } else if (!breakReached.timedwait(deadlineMs) && Platform::sysTime() >= deadlineMs) {
      // A time-out before the clock reached the deadline waits again.
      return stopped.load(std::memory_order_acquire);
    }
  }
  return true;
}

void ZavuvivivuSynch::interrupt_waits() {
  // Written before stopped, so a thread that sees the stop through an acquire load also sees that
  // no interpreter caused it.
  stoppedInInterpreter.store(false, std::memory_order_release);
  stopped.store(true, std::memory_order_release);
  // A waiter holds commandLock from its test of stopped until it sleeps. Taking the lock here
  // means the waiter either sees the flag or is already asleep when the broadcast comes, so no
  // wake-up is lost.
  AutoMutex lock(&commandLock);
  breakReached.broadcast();
}

unsigned ZavuvivivuSynch::debugger_request(unsigned code, bool noWait) {
  AutoMutex lock(&commandLock);
  if (code == DEBUG_RUN) stoppedContext.store(nullptr, std::memory_order_release);
  command = code;
  commandPosted.broadcast();
  // A command left in the slot here does not carry over into a later stop: enterStopLocked
  // discards it.
  if (!stopped.load(std::memory_order_acquire)) return 0;
  // The wait gives up commandLock, without which the stopper could neither take the command nor
  // reach signal_restart.
  if (!noWait && (code == DEBUG_RUN || code == DEBUG_END || stoppedInInterpreter.load(std::memory_order_acquire))) {
    restartSignal.wait();
  }
  // Read after the wait, so the answer describes the flag at that moment and not when the command
  // was posted.
  return stoppedInInterpreter.load(std::memory_order_acquire) ? 1 : 2;
}

void ZavuvivivuSynch::signal_restart() {
  AutoMutex lock(&commandLock);
  restartSignal.broadcast();
}

unsigned ZavuvivivuSynch::get_request_locked() {
  // The waiters can go on only once the wait below releases commandLock. A command already in the
  // slot is taken without sleeping.
  breakReached.broadcast();
  while (command == 0) commandPosted.wait();
  const unsigned code = command;
  command = 0;
  return code;
}

unsigned ZavuvivivuSynch::get_request() {
  AutoMutex lock(&commandLock);
  return get_request_locked();
}

// The details are stored relaxed, ahead of the release store of stopped. A reader that sees
// stopped set with an acquire load therefore also sees the context and reason that belong to it.
void ZavuvivivuSynch::enterStopLocked(bool inInterpreter, Context* context, const char* why) {
  stoppedInInterpreter.store(inInterpreter, std::memory_order_relaxed);
  stoppedContext.store(context, std::memory_order_relaxed);
  reason.store(why, std::memory_order_relaxed);
  stopped.store(true, std::memory_order_release);
  clear_commands_locked();
}

void ZavuvivivuSynch::pauseInterpreters(unsigned timeoutMs) {
  // Must be raised before the lock is requested: running interpreters hold the read side and leave
  // early only when they see this flag.
  modeSwitchPending.store(true, std::memory_order_release);
  try {
    modeLock.writeLock(timeoutMs);
  } catch (...) {
    // Left raised, the flag would keep driving interpreters out of their byte code although nobody
    // is pausing them.
    modeSwitchPending.store(false, std::memory_order_release);
    throw;
  }
  modeSwitchPending.store(false, std::memory_order_release);
}

void ZavuvivivuSynch::switchMode(uint32_t bits, bool on, unsigned restartTimeoutMs, unsigned modeTimeoutMs,
                                 const std::function<void()>& whileStopped) {
  // A time-out of 0 would wait without limit: the caller's choice.
  restartLock.writeLock(restartTimeoutMs);
  // From here a time-out in pauseInterpreters gives restartLock back. The guards are destroyed in
  // reverse order, so modeLock goes first, as the protocol asks.
  com::veloq::AutoReaderWriter restart(restartLock, com::veloq::AutoReaderWriter::kWrite);
  pauseInterpreters(modeTimeoutMs);
  com::veloq::AutoReaderWriter mode(modeLock, com::veloq::AutoReaderWriter::kWrite);
  if (on) {
    interpreterMode.fetch_or(bits, std::memory_order_acq_rel);
  } else {
    // Clears only the given bits: mode 3 with bits 1 becomes 2, so ending debugging leaves
    // profiling on.
    interpreterMode.fetch_and(~bits, std::memory_order_acq_rel);
  }
  if (whileStopped) whileStopped();
}

}  // namespace com::veloq::zavuvivivu
