#include "http/StopZavuvivivuJob.h"

#include "execution/ZavuvivivuSynch.h"
#include "threads/AutoMutex.h"
#include "threads/Thread.h"

namespace com::veloq::zavuvivivu {

void StopZavuvivivuJob::runJob() {
  ZavuvivivuSynch& synch = *globalthreadsynch;
  while (!synch.restartLock.tryWrite()) {
    // Held by a stop (then this request has nothing to do) or by a short
    // mode switch or inspection (then try again).
    {
      AutoMutex command(&synch.commandLock);
      if (synch.stopped.load(std::memory_order_acquire)) return;
    }
    com::veloq::Thread::yield();
  }
  synch.pauseInterpreters();
  {
    AutoMutex command(&synch.commandLock);
    synch.enterStopLocked(false, nullptr, "request");
    for (;;) {
      const unsigned command = synch.get_request_locked();
      if (command == ZavuvivivuSynch::DEBUG_RUN) break;
      if (command == ZavuvivivuSynch::DEBUG_END) {
        // modeLock is held for writing: the mode may change here.
        synch.interpreterMode.fetch_and(~ZavuvivivuSynch::kDebugMode, std::memory_order_acq_rel);
        break;
      }
    }
    synch.leaveStopLocked();
  }
  synch.signal_restart();
  synch.restartLock.writeUnlock();
  synch.modeLock.writeUnlock();
}

const char* StopZavuvivivuJob::jobName() { return "Stopping Zavuvivivu"; }

}  // namespace com::veloq::zavuvivivu
