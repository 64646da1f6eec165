// RouterSchedulerClient: the engine scheduler's SchedulerClient. No more
// workers are useful than there are schedulable queues (contexts and
// receivers) to run, and a context gives up its worker at the end of its
// time slice, so its jobs are preemptible.
//
// Thread safety: stateless; any thread.
#ifndef VQENGINE_EXECUTION_ROUTERSCHEDULERCLIENT_H
#define VQENGINE_EXECUTION_ROUTERSCHEDULERCLIENT_H

#include "execution/SchedulerClient.h"

namespace com::veloq::zavuvivivu {

class RouterSchedulerClient : public com::veloq::SchedulerClient {
 public:
  // SchedulableQueue::numExistingQueues.
  unsigned maxNumJobs() override;
  bool consumersArePreemptible() override { return true; }
};

}  // namespace com::veloq::zavuvivivu

#endif
