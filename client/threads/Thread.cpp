// Thread: the reference-counted base class of every long-lived thread.
#include "threads/Thread.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <set>
#include <string>

#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/ThreadException.h"
#include "threads/ThreadLog.h"
#include "threads/ThreadReaper.h"
#include "threads/TrackedAllocation.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_thread.h"

namespace com::veloq {

namespace {

// The live threads (Thread::m_staticMutex, Thread::m_threadSet,
// Thread::threadCount). Never destroyed: threads still running while the
// process exits may stop and unregister themselves.
struct ThreadRegistry {
  Mutex mutex{"Thread::m_staticMutex"};
  std::set<Thread*> threads;  // guarded by mutex
  int32_t count = 0;          // started threads; guarded by mutex
};

ThreadRegistry& registry() {
  static ThreadRegistry* const instance = new ThreadRegistry;
  return *instance;
}

void addLiveThread(Thread* thread) {
  AutoMutex lock(&registry().mutex);
  registry().threads.insert(thread);
  ++registry().count;
}

void removeLiveThread(Thread* thread) {
  AutoMutex lock(&registry().mutex);
  registry().threads.erase(thread);
  --registry().count;
}

// Set by the first ensureAllEnded(), never cleared.
std::atomic<bool> g_lifetimeOver{false};

std::atomic<logging::LoggingService*> g_logger{nullptr};

[[noreturn]] void throwCreateFailure(int error) {
  char text[1024];
  vq_strerror(text, sizeof text, error);
  throw ThreadException("Failed to create thread (errno=" + std::to_string(error) + "): " + text);
}

// Sleeps the whole interval, sleeping again for the rest after each signal.
void sleepFully(timespec interval) {
  timespec remaining;
  while (nanosleep(&interval, &remaining) != 0 && errno == EINTR) interval = remaining;
}

}  // namespace

void* ThreadHelper::invoke_p(void* raw) {
  ThreadHelper* helper = static_cast<ThreadHelper*>(raw);
  vq_SetFPUControlWord();
  VQ_THREAD_LOG(logDebug, "ThreadHelper::invoke_p() - threadFn for [%lu] starting", Thread::getThreadID());
  void* result = helper->m_fn(helper->m_arg);
  VQ_THREAD_LOG(logDebug, "ThreadHelper::invoke_p() - threadFn for [%lu] finished", Thread::getThreadID());
  delete helper;
  return result;
}

Thread::Thread(const char* name, bool autoJoin, ThreadAttr attr)
    : m_threadMutex("Thread"),
      m_threadCondition(m_threadMutex),
      // Ends the process through vq_outOfMemory() when no copy can be made.
      m_name(Platform::opt_char8dup(name)),
      m_autoJoin(autoJoin),
      m_attr(attr) {}

Thread::~Thread() {
  // Still started: never stopped, and now nobody can stop it (its creator
  // dropped every reference and run() has returned). Its entry must not
  // outlive the object, and its ended POSIX thread is released without a join.
  if (m_started.load(std::memory_order_acquire)) {
    removeLiveThread(this);
    pthread_detach(static_cast<pthread_t>(id()));
  }
  Platform::opt_char8free(m_name);
}

const char* Thread::logName() const { return m_name != nullptr ? m_name : "<anonymous>"; }

void Thread::start() {
  // The thread mutex is held throughout, so that stop() never sees a started
  // thread without its id, and a failed start is undone before anyone sees it.
  AutoMutex lock(&m_threadMutex);
  if (m_started.load(std::memory_order_relaxed)) return;
  if (m_self.get() != this) m_self.reset(this, "Thread");
  if (m_autoJoin) registerForReaping();
  m_started.store(true, std::memory_order_release);
  m_running = true;
  addLiveThread(this);

  ThreadHelper* helper = new ThreadHelper(threadFn, this);
  VQ_THREAD_LOG(logDebug, "Thread::start() - starting new thread \"%s\"", logName());
  try {
    m_id.store(createThread(helper, false, m_attr), std::memory_order_release);
  } catch (...) {
    VQ_THREAD_LOG(logFatal, "Thread::start() - failed to start new thread \"%s\"", logName());
    m_started.store(false, std::memory_order_release);
    m_running = false;
    delete helper;
    removeLiveThread(this);
    // The reaper counts this thread as one it must wait for: a thread that
    // never ran would keep it (and any shutdown waiting for it) waiting.
    if (m_autoJoin) unregisterForReaping();
    throw;
  }
  VQ_THREAD_LOG(logDebug, "Thread::start() - started new thread \"%s\" [%lu]", logName(), id());
}

void* Thread::threadFn(void* raw) {
  if (raw == nullptr) return nullptr;
  IntrusivePtr<Thread> thread(static_cast<Thread*>(raw), "Thread");
  return thread->runThread();
}

void* Thread::runThread() {
  IntrusivePtr<Thread> holder;
  {
    AutoMutex lock(&m_threadMutex);
    holder.swap(m_self);
  }
  VQ_THREAD_LOG(logDebug, "Thread::runThread() - run() for [%lu] starting", getThreadID());
  void* result = run();
  VQ_THREAD_LOG(logDebug, "Thread::runThread() - run() for %s [%lu] finished", logName(), id());
  {
    AutoMutex lock(&m_threadMutex);
    m_running = false;
  }
  if (m_autoJoin) enqueueForReaping();
  VQ_THREAD_LOG(logDebug, "Thread::runThread() - runThread() for %s [%lu] returning %p", logName(), id(), result);
  return result;
}

void* Thread::stop() {
  AutoMutex lock(&m_threadMutex);
  // A concurrent caller that already cleared the flag is joining: this one
  // returns at once.
  if (!m_started.load(std::memory_order_relaxed)) return nullptr;
  // Keeps this object alive for this call: the thread's own reference goes
  // as soon as it ends, and the caller may hold none.
  IntrusivePtr<Thread> self(this, "Thread");
  m_started.store(false, std::memory_order_release);
  m_running = false;
  m_threadCondition.signal();
  const unsigned long joined = id();
  lock.release();

  VQ_THREAD_LOG(logDebug, "Thread::stop() - joining thread \"%s\" [%lu]", logName(), joined);
  void* result = joinThread(joined);
  VQ_THREAD_LOG(logDebug, "Thread::stop() - joined thread [%lu]", joined);
  removeLiveThread(this);
  self.reset();  // may delete this object: nothing of it is touched afterwards
  return result;
}

void Thread::signal() {
  AutoMutex lock(&m_threadMutex);
  if (!m_started.load(std::memory_order_relaxed)) return;
  m_running = false;
  m_threadCondition.signal();
}

unsigned long Thread::createThread(ThreadHelper* helper, bool detached, ThreadAttr attr) {
  pthread_attr_t attributes;
  int rc = pthread_attr_init(&attributes);
  if (rc != 0) throwCreateFailure(rc);
  if (detached) rc = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (rc == 0 && attr.stackSize != 0) rc = pthread_attr_setstacksize(&attributes, attr.stackSize);
  pthread_t id = 0;
  const bool created = rc == 0 && (rc = pthread_create(&id, &attributes, ThreadHelper::invoke_p, helper)) == 0;
  pthread_attr_destroy(&attributes);
  if (created) return static_cast<unsigned long>(id);
  if (rc == EAGAIN || rc == ENOMEM) {
    char text[1024];
    vq_strerror(text, sizeof text, rc);
    fprintf(stderr, "Failed to create thread (errno=%d): %s\n", rc, text);
    fflush(stderr);
    vq_outOfMemory();
  }
  throwCreateFailure(rc);
}

void* Thread::joinThread(unsigned long id) {
  void* result = nullptr;
  if (pthread_join(static_cast<pthread_t>(id), &result) != 0) throw ThreadException("Failed to join thread");
  return result;
}

void Thread::sleep(unsigned long ms) {
  if (ms == 0) return;
  timespec interval;
  interval.tv_sec = static_cast<time_t>(ms / 1000);
  interval.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  sleepFully(interval);
}

void Thread::sleepFloat(double seconds) {
  if (!(seconds > 0)) return;  // not above 0, or not a number
  timespec interval;
  constexpr time_t kLongest = std::numeric_limits<time_t>::max();
  if (seconds >= static_cast<double>(kLongest)) {
    interval.tv_sec = kLongest;
    interval.tv_nsec = 0;
  } else {
    const double whole = std::floor(seconds);
    interval.tv_sec = static_cast<time_t>(whole);
    interval.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
  }
  sleepFully(interval);
}

void Thread::yield() { sched_yield(); }

unsigned long Thread::getThreadID() { return static_cast<unsigned long>(pthread_self()); }

void Thread::ensureAllEnded() {
  g_lifetimeOver.store(true);
  AutoMutex lock(&registry().mutex);
  if (registry().count < 1 || registry().threads.empty()) {
    VQ_THREAD_LOG(logDebug, "Thread::ensureAllEnded() all threads are joined");
    return;
  }
  for (Thread* thread : registry().threads) {
    if (thread_pool_details::threadReaperRunning()) {
      VQ_THREAD_LOG(logDebug, "Thread::ensureAllEnded() Thread \"%s\" [%lu] is still running, but may finish later",
                    thread->logName(), thread->id());
    } else {
      VQ_THREAD_LOG(logWarn, "Thread::ensureAllEnded() Outstanding thread \"%s\" [%lu]", thread->logName(),
                    thread->id());
    }
  }
}

bool Thread::lifetimeOver() { return g_lifetimeOver.load(); }

void Thread::startThreadReaper() { ::com::veloq::startThreadReaper(); }

void Thread::tryStopThreadReaper(bool wait) { thread_pool_details::tryStopThreadReaper(wait); }

void Thread::setLogger(logging::LoggingService* logger) { g_logger.store(logger); }

logging::LoggingService* Thread::logger() { return g_logger.load(); }

void* Thread::operator new(std::size_t size) { return trackedAllocate(size); }

void Thread::operator delete(void* block) { trackedFree(block); }

}  // namespace com::veloq
