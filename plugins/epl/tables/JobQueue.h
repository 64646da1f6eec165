// JobQueue: a first-in first-out queue of jobs with one worker thread. The
// plug-in has two (singletons::jobQueue, singletons::backupQueue); its
// object holds one reference on each for its lifetime, and the first
// reference starts the worker, the last one stops it.
//
// States: 0 never started, 1 running, 2 stopping, 3 stopped. Jobs may be
// queued in every state; those queued while no worker runs wait for the
// next one. Stopping lets the running job end normally and abandons the
// rest (each subscriber gets a failed "Job abandoned" event).
//
// Thread safety: every member may be called from any thread. The queue's
// mutex guards the queue and the state and is never held while a job runs.
#ifndef PLUGINS_EPL_TABLES_JOBQUEUE_H
#define PLUGINS_EPL_TABLES_JOBQUEUE_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "Job.h"
#include "MicroThread.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"

namespace com::veloq::storage_plugin {

class JobQueue {
 public:
  JobQueue();
  // Stops the worker; a failed join is logged, not thrown.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // The reference from 0 starts a worker (std::runtime_error "Could not
  // create thread" when it cannot, and the count stays 0).
  void add_ref();
  // The release to 0 stops the worker and returns once it has ended.
  void release();
  // Stops the worker and waits for it; safe in every state and from several
  // threads at once.
  void shutdown();
  // Appends job at the tail; never blocks on the worker.
  void enqueue(std::shared_ptr<Job> job);
  // Returns once every job queued before the call has run and sent its
  // completion event. On a queue without a worker nothing can run, so it
  // returns at once.
  void flush();

  int state();

 private:
  void threadFn();
  std::shared_ptr<Job> dequeue();
  void abandon();

  com::veloq::Mutex mutex_{"JobQueue"};
  com::veloq::Condition nonEmpty_{mutex_};
  std::deque<std::shared_ptr<Job>> queue_;  // an empty pointer is a stop marker
  int state_ = 0;
  com::veloq::Condition stopped_{mutex_};
  std::atomic<uint64_t> refs_{0};
  std::unique_ptr<MicroThread> thread_;
};

}  // namespace com::veloq::storage_plugin

#endif
