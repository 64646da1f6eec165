// SchedulerClient: what the scheduler (ThreadScheduler.h) asks of the code
// whose work it runs: how many jobs can exist at once (no more worker threads
// than that are ever useful) and whether a running job gives up its worker
// when asked (so that a surplus worker may retire at once rather than wait
// for its job to end).
//
// Thread safety: both calls may come from any worker at any time.
#ifndef VQENGINE_EXECUTION_SCHEDULERCLIENT_H
#define VQENGINE_EXECUTION_SCHEDULERCLIENT_H

namespace com::veloq {

class SchedulerClient {
 public:
  virtual unsigned maxNumJobs() = 0;
  virtual bool consumersArePreemptible() = 0;
  virtual ~SchedulerClient() = default;
};

}  // namespace com::veloq

#endif
