// StopZavuvivivuJob: the debugger's stop request. Run on a pool worker, it
// pauses every interpreter in the engine and keeps the engine stopped
// (reason "request", no stopped context) until the debugger posts a run
// command, or the end of the session, which switches the debugger off as
// the engine goes on; step commands are taken and ignored meanwhile. When the engine is
// already stopped by someone else, the job ends without effect.
//
// Thread safety: runJob blocks its worker for as long as the engine stays
// stopped. Lock order: restartLock (tried without waiting), modeLock,
// commandLock; it releases commandLock, then restartLock, then modeLock.
#ifndef VQENGINE_HTTP_STOPZAVUVIVIVUJOB_H
#define VQENGINE_HTTP_STOPZAVUVIVIVUJOB_H

#include "threads/Job.h"

namespace com::veloq::zavuvivivu {

class StopZavuvivivuJob : public com::veloq::Job {
 public:
  void runJob() override;
  // "Stopping Zavuvivivu".
  const char* jobName() override;
};

}  // namespace com::veloq::zavuvivivu

#endif
