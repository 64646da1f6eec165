// Job: one unit of slow work of the table plug-in, run once on a worker
// thread (JobQueue) or, for some prepares, on the calling thread. The ROZ
// method that starts it answers the job's id at once; when the work ends
// every subscribed context receives one completion event
//   com.veloq.zizuzurizir.Finished(<id>,<true|false>,"<message>")
// whose message is what functionality() returned, or the failure's text.
//
// Ids come from one process-wide counter that starts at 1; every job of any
// kind takes the next one. The counter is saved and restored with the
// engine's persistence (getNextId/setNextId), so ids grow across restarts.
//
// Ownership: jobs are held by shared pointers (creator, queue, worker).
// Thread safety: every member may be called from any thread; a job's mutex
// guards its started flag, its event text and its subscribers, and is held
// while the event is sent, so each subscriber gets the event exactly once.
#ifndef PLUGINS_EPL_TABLES_JOB_H
#define PLUGINS_EPL_TABLES_JOB_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "threads/Mutex.h"
#include "threads/Semaphore.h"

namespace com::veloq::storage_plugin {

class Job {
 public:
  class Finished;

  Job();
  virtual ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  int64_t getId() const { return id_; }

  // Runs the job once on the calling thread; the outcome travels only in the
  // completion event. std::runtime_error "Job run more than once" when it
  // has already started.
  void run();
  // Marks the job started; true when it was not started before.
  bool start();
  bool hasStarted();
  bool hasFinished();
  // Builds the completion event and sends it to every subscriber, in
  // ascending context id order; a second call does nothing.
  void finish(bool success, const std::string& message);
  // Finishes a job that will never run ("Job abandoned").
  // std::runtime_error "Attempt to abandon job that's been run" when it has
  // started.
  void abandon();
  // Adds the calling context to the subscribers and answers the job's id; a
  // context that subscribes after the job finished receives the event now,
  // and a context already subscribed receives nothing more.
  int64_t subscribe();
  // Sends text to every current subscriber without finishing the job.
  void deliverToSubscribers(const char* text);

  static int64_t getNextId();
  static void setNextId(int64_t value);

 protected:
  // The job's work: answers the success message or throws.
  virtual std::string functionality() = 0;

 private:
  void sendToSubscribers(const char* text);

  const int64_t id_;
  com::veloq::Mutex mutex_{"ThreadSafe::Compact"};
  char* event_ = nullptr;  // from the event writer, freed with free()
  bool started_ = false;
  std::set<uint64_t> subscribers_;
};

// A job finished from birth, for requests answered at once.
class Job::Finished : public Job {
 public:
  Finished(bool success, const std::string& message);

 protected:
  std::string functionality() override { return std::string(); }
};

// The barrier that JobQueue::flush waits for.
class FlushJob : public Job {
 public:
  FlushJob() = default;
  // Blocks until the job has run or been abandoned.
  void wait() { done_.wait(); }
  // Wakes wait() for a job that will never run.
  void release() { done_.post(); }

 protected:
  std::string functionality() override;

 private:
  com::veloq::Semaphore done_{0};
};

// Answers a request at once with a finished job: the calling context
// receives its completion event now; answers the job's id.
int64_t subscribeFinished(bool success, const std::string& message);

}  // namespace com::veloq::storage_plugin

#endif
