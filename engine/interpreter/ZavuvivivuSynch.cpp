#include "interpreter/ZavuvivivuSynch.h"

#include "http/BreakpointRegistry.h"

namespace com::veloq::zavuvivivu {

// Made before main runs and never destroyed: interpreters may still look at
// it while the process exits.
ZavuvivivuSynch* const globalthreadsynch = new ZavuvivivuSynch();

ZavuvivivuSynch::ZavuvivivuSynch() : breakpoints(new BreakpointRegistry()) {}

ZavuvivivuSynch::~ZavuvivivuSynch() { delete breakpoints; }

void ZavuvivivuSynch::switchMode(uint32_t bits, bool on, unsigned restartTimeoutMs, unsigned modeTimeoutMs,
                                 const std::function<void()>& whileStopped) {
  // A time-out of 0 would wait without limit: the caller's choice.
  restartLock.writeLock(restartTimeoutMs);
  com::veloq::AutoReaderWriter restart(restartLock, com::veloq::AutoReaderWriter::kWrite);
  modeSwitchPending.store(true, std::memory_order_release);
  try {
    modeLock.writeLock(modeTimeoutMs);
  } catch (...) {
    modeSwitchPending.store(false, std::memory_order_release);
    throw;
  }
  com::veloq::AutoReaderWriter mode(modeLock, com::veloq::AutoReaderWriter::kWrite);
  modeSwitchPending.store(false, std::memory_order_release);
  if (on) {
    interpreterMode.fetch_or(bits, std::memory_order_acq_rel);
  } else {
    interpreterMode.fetch_and(~bits, std::memory_order_acq_rel);
  }
  if (whileStopped) whileStopped();
}

}  // namespace com::veloq::zavuvivivu
