// MicroThread: a plain POSIX thread (default attributes, no name, not
// registered with the thread classes) that runs one function. The job
// queues use it for their workers.
//
// Destroying it joins the thread: std::runtime_error "Could not join
// thread" when the join fails.
#ifndef PLUGINS_EPL_TABLES_MICROTHREAD_H
#define PLUGINS_EPL_TABLES_MICROTHREAD_H

#include <pthread.h>

#include <functional>

namespace com::veloq::storage_plugin {

class MicroThread {
 public:
  // Starts a thread running a copy of fn. std::runtime_error "Could not
  // create thread" when it cannot be created.
  explicit MicroThread(std::function<void()> fn);
  ~MicroThread() noexcept(false);
  MicroThread(const MicroThread&) = delete;
  MicroThread& operator=(const MicroThread&) = delete;

 private:
  static void* trampoline(void* self);

  std::function<void()> fn_;
  pthread_t thread_;
};

}  // namespace com::veloq::storage_plugin

#endif
