// Job: one unit of work handed to a thread pool (ThreadPoolBase.h).
//
// A job is reference-counted: the pool holds a reference while the job is
// queued and while it runs, so the submitter may drop its own at once.
//
// Thread safety: runJob() runs on one pool worker; jobName() and jobId() may
// be called from any thread and must not change while the job is queued.
#ifndef VQCLIENT_THREADS_JOB_H
#define VQCLIENT_THREADS_JOB_H

#include <cstdint>

#include "platform/RefCountedObject.h"

namespace com::veloq {

class Job : public RefCountedObject {
 public:
  // The work. Exceptions are caught and logged by the worker, which goes on.
  virtual void runJob() = 0;
  // A description for log lines; null when the job has none.
  virtual const char* jobName() { return nullptr; }
  virtual uint64_t jobId() { return 0; }
};

}  // namespace com::veloq

#endif
