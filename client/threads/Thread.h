// Thread: the reference-counted base class of every long-lived thread.
//
// A subclass supplies run(); start() runs it on a new POSIX thread. While the
// POSIX thread runs, the object holds a reference to itself, so a creator may
// drop every reference right after start(). stop() asks run() to finish (it
// clears the running flag and signals the thread condition) and joins the
// thread; a stopped thread may be started again. A started thread whose object
// goes without stop() (its creator dropped every reference) leaves the
// live-thread set and is detached instead of joined. A thread made with autoJoin
// needs no stop(): after run() returns, the thread reaper (ThreadReaper.h)
// joins it and drops its reference.
//
// A looping run() holds m_threadMutex, tests m_running and waits on
// m_threadCondition between rounds.
//
// The static helpers start and join plain POSIX threads for code that needs
// no Thread object, and sleep.
//
// Logging goes to the logger given to setLogger(); nothing is logged while it
// is null.
//
// Thread safety: start(), stop() and signal() may be called from any thread
// other than the thread itself (stop() joins it); concurrent stop() calls are
// safe: one joins and returns run()'s result, the others return null.
// name(), autoJoin(), id() and started() read without locking.
#ifndef VQCLIENT_THREADS_THREAD_H
#define VQCLIENT_THREADS_THREAD_H

#include <atomic>
#include <cstddef>

#include "platform/IntrusivePtr.h"
#include "platform/RefCountedObject.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"

namespace com::veloq {

namespace logging {
class LoggingService;
}

// Creation attributes of a thread, passed by value.
struct ThreadAttr {
  // Implicit, so that a plain stack size may be passed where a ThreadAttr is expected.
  ThreadAttr(std::size_t stackSizeBytes = 0) : stackSize(stackSizeBytes) {}

  std::size_t stackSize;  // bytes; 0 for the system default
};

// What a new thread runs: fn(arg). Allocated by the starter, deleted by the
// new thread once fn has returned.
class ThreadHelper {
 public:
  ThreadHelper(void* (*fn)(void*), void* arg) : m_fn(fn), m_arg(arg) {}

  // The start routine of every thread made by Thread::createThread(): runs
  // fn(arg), deletes the helper and returns fn's result as the exit value.
  static void* invoke_p(void* helper);

 private:
  void* (*m_fn)(void*);
  void* m_arg;
};

class Thread : public RefCountedObject {
 public:
  // Not started. name (copied; may be null) appears in log lines only.
  Thread(const char* name, bool autoJoin, ThreadAttr attr = ThreadAttr());
  ~Thread() override;

  // Starts run() on a new thread. No effect when already started. When the
  // thread cannot be created the exception (ThreadException) passes to the
  // caller and the registrations made by this call (live-thread set, reaper)
  // are undone; the object keeps the reference to itself, so a later start()
  // may try again.
  virtual void start();
  // Clears the running flag, signals the thread condition and joins the
  // thread. Returns run()'s result, or null when this call did not join (never
  // started, already stopped, or another caller is joining). A failed join
  // throws ThreadException. Must not be called by the thread itself.
  virtual void* stop();
  // Asks run() to finish (clears the running flag, signals the condition)
  // without waiting for it. No effect when not started.
  virtual void signal();
  // The thread's body; its result becomes the exit value.
  virtual void* run() = 0;

  // "<anonymous>" is shown in log lines when null.
  const char* name() const { return m_name; }
  bool autoJoin() const { return m_autoJoin; }
  // The POSIX thread id; 0 until started.
  unsigned long id() const { return m_id.load(std::memory_order_acquire); }
  bool started() const { return m_started.load(std::memory_order_acquire); }

  // Starts helper on a new POSIX thread, detached when detached is true, and
  // returns its id. The new thread deletes helper. Lack of resources ends the
  // process through vq_outOfMemory(); other failures throw ThreadException
  // "Failed to create thread (errno=N): <system text>".
  static unsigned long createThread(ThreadHelper* helper, bool detached, ThreadAttr attr);
  // Joins a joinable thread and returns its exit value; throws
  // ThreadException "Failed to join thread" on failure.
  static void* joinThread(unsigned long id);
  // Sleep the whole time, even when signals arrive. 0 (or, for sleepFloat,
  // a value not above 0) returns at once.
  static void sleep(unsigned long ms);
  static void sleepFloat(double seconds);
  // Gives up the processor.
  static void yield();
  static unsigned long getThreadID();

  // End-of-process check: logs every thread still started (a warning unless
  // a running reaper may still join it). From the first call on, every
  // successful reaper stop repeats the check.
  static void ensureAllEnded();
  static void startThreadReaper();
  static void tryStopThreadReaper(bool wait);

  // The logger of the thread classes; null (the default) logs nothing. The
  // logger must outlive every thread that may log.
  static void setLogger(logging::LoggingService* logger);
  static logging::LoggingService* logger();

  // Instances of every subclass come from the process allocator.
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

 protected:
  // Guards m_running and the thread's other flags.
  Mutex m_threadMutex;
  // Bound to m_threadMutex; stop() and signal() signal it.
  Condition m_threadCondition;
  // True from start() until run() returns or stop()/signal() clears it.
  bool m_running = false;

 private:
  friend class ThreadReaperThread;

  static void* threadFn(void* self);
  void* runThread();
  void registerForReaping();
  void unregisterForReaping();
  void enqueueForReaping();
  // The name for log lines.
  const char* logName() const;
  // Whether ensureAllEnded() has run.
  static bool lifetimeOver();

  char* m_name;
  const bool m_autoJoin;
  const ThreadAttr m_attr;
  std::atomic<unsigned long> m_id{0};
  std::atomic<bool> m_started{false};  // written under m_threadMutex
  // Keeps the object alive while its POSIX thread needs it; guarded by
  // m_threadMutex.
  IntrusivePtr<Thread> m_self;
};

}  // namespace com::veloq

#endif
