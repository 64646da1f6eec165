// The thread reaper: joins and releases threads started with auto-join.
#include "threads/ThreadReaper.h"

#include <string>
#include <utility>

#include "platform/Platform.h"
#include "threads/ThreadException.h"
#include "threads/ThreadLog.h"

namespace com::veloq {

namespace {

constexpr unsigned long kReaperStopWaitMs = 10000;
constexpr std::size_t kReaperStackSize = 262144;

// reaperMutex and the current reaper. Never destroyed: threads still running
// while the process exits may still enqueue themselves.
struct ReaperModule {
  Mutex reaperMutex{"reaperMutex"};
  // Broadcast when a start of the reaper ends; guarded by reaperMutex.
  Condition startDone{reaperMutex};
  // A reaper is being started; others wait instead of starting a second one.
  bool starting = false;
  IntrusivePtr<ThreadReaperThread> reaper;  // guarded by reaperMutex
};

ReaperModule& module() {
  static ReaperModule* const instance = new ReaperModule;
  return *instance;
}

// The current reaper, started if need be; reaperMutex is held through held
// on entry and on return.
ThreadReaperThread& currentReaper(AutoMutex& held) {
  while (!module().reaper) {
    held.release();
    startThreadReaper();
    held.reacquire();
  }
  return *module().reaper;
}

}  // namespace

int32_t ReaperInterest::reaperInterestCount = 0;

void startThreadReaper() {
  VQ_THREAD_LOG(logDebug, "com::veloq::startThreadReaper() - starting");
  ReaperModule& m = module();
  AutoMutex held(&m.reaperMutex);
  while (m.starting) m.startDone.wait();
  if (!m.reaper) {
    m.starting = true;
    IntrusivePtr<ThreadReaperThread> fresh(new ThreadReaperThread, "ThreadReaperThread");
    // Not under reaperMutex: start() takes Thread's class-wide mutex, which
    // ensureAllEnded() holds while it takes reaperMutex.
    held.release();
    try {
      fresh->start();
    } catch (...) {
      held.reacquire();
      m.starting = false;
      m.startDone.broadcast();
      throw;
    }
    held.reacquire();
    m.reaper = std::move(fresh);
    m.starting = false;
    m.startDone.broadcast();
  }
  VQ_THREAD_LOG(logDebug, "com::veloq::startThreadReaper() - finished");
}

void waitForQueuedThreadsReaped() {
  IntrusivePtr<ThreadReaperThread> reaper;
  {
    AutoMutex held(&module().reaperMutex);
    reaper = module().reaper;
  }
  if (!reaper || reaper->id() == Thread::getThreadID()) return;
  reaper->waitUntilNothingPending();
}

namespace thread_pool_details {

void tryStopThreadReaper(bool wait) {
  VQ_THREAD_LOG(logDebug, "com::veloq::tryStopThreadReaper() - starting");
  AutoMutex held(&module().reaperMutex);
  IntrusivePtr<ThreadReaperThread> reaper = module().reaper;
  // On the reaper's own thread (a reaped thread's destructor dropping the
  // last ReaperInterest) waiting for the reaper would wait for ourselves.
  if (!reaper || reaper->id() == Thread::getThreadID()) return;
  // Not under reaperMutex: deleting a reaped thread may take it (a thread
  // that holds a ReaperInterest drops it there). tryStop() sees to anything
  // that changed meanwhile.
  held.release();
  reaper->waitUntilNothingPending();
  held.reacquire();
  // A successful tryStop() has joined the reaper; dropping this last
  // reference deletes it.
  if (reaper->tryStop(held, wait)) {
    held.release();
    reaper.reset();
  }
  VQ_THREAD_LOG(logDebug, "com::veloq::tryStopThreadReaper() - finished");
}

bool threadReaperRunning() {
  AutoMutex held(&module().reaperMutex);
  return module().reaper && module().reaper->started();
}

}  // namespace thread_pool_details

ThreadReaperThread::ThreadReaperThread()
    : Thread("ThreadReaperThread", false, ThreadAttr(kReaperStackSize)),
      m_reaperMutex("ThreadReaperThread"),
      m_queueCondition(m_reaperMutex),
      m_workSemaphore(0),
      m_reapedCondition(m_reaperMutex),
      m_exitSemaphore(0) {}

ThreadReaperThread::~ThreadReaperThread() = default;

void ThreadReaperThread::dropUnreapedLocked() {
  --m_unreaped;
  // tryStop() waits on this condition for the count to reach 0.
  m_queueCondition.broadcast();
}

void ThreadReaperThread::enqueue(IntrusivePtr<Thread> thread) {
  if (!thread) return;
  AutoMutex lock(&m_reaperMutex);
  ++m_queued;
  ++m_pending;
  m_queue.push_back(std::move(thread));
  m_workSemaphore.post();
  dropUnreapedLocked();
}

void* ThreadReaperThread::run() {
  AutoMutex lock(&m_reaperMutex);
  while (m_reaping || m_queued > 0) {
    lock.release();
    m_workSemaphore.wait();
    lock.reacquire();
    if (!m_reaping && m_queued <= 0) break;
    --m_queued;
    if (m_queue.empty()) break;
    IntrusivePtr<Thread> thread = std::move(m_queue.front());
    m_queue.pop_front();
    const int64_t unreaped = m_unreaped;
    lock.release();

    // A copy: the name goes with the thread object.
    const std::string nameCopy = thread->logName();
    const char* name = nameCopy.c_str();
    const unsigned long id = thread->id();
    VQ_THREAD_LOG(logTrace, "ThreadReaperThread::run() - stopping thread \"%s\" [%lu]", name, id);
    try {
      thread->stop();
      VQ_THREAD_LOG(logDebug, "ThreadReaperThread::run() - stopped thread \"%s\" [%lu]", name, id);
      VQ_THREAD_LOG(logTrace, "ThreadReaperThread::run() - %ld to reap", static_cast<long>(unreaped));
    } catch (const ThreadException& e) {
      VQ_THREAD_LOG(logWarn, "ThreadReaperThread::run() - failed to stop thread \"%s\" [%lu]: %s", name, id, e.what());
    }
    VQ_THREAD_LOG(logTrace, "ThreadReaperThread::run() - deleting thread \"%s\" [%lu]", name, id);
    thread.reset();
    VQ_THREAD_LOG(logTrace, "ThreadReaperThread::run() - deleted thread \"%s\" [%lu]", name, id);

    lock.reacquire();
    --m_pending;
    m_reapedCondition.broadcast();
  }
  lock.release();
  m_exitSemaphore.post();
  return nullptr;
}

void ThreadReaperThread::waitUntilNothingPending() {
  AutoMutex lock(&m_reaperMutex);
  while (m_pending > 0) m_reapedCondition.wait();
}

bool ThreadReaperThread::tryStop(AutoMutex& held, bool wait) {
  AutoMutex lock(&m_reaperMutex);
  for (;;) {
    // Checked on every round: another caller may have stopped the reaper
    // while the locks were released for the wait.
    if (!m_reaping) return false;
    if (m_unreaped == 0) break;
    if (!wait) return false;
    held.release();
    const bool woken = m_queueCondition.timedwait(Platform::sysTime() + kReaperStopWaitMs);
    lock.release();
    held.reacquire();
    lock.reacquire();
    if (!woken) {
      VQ_THREAD_LOG(logDebug,
                    "ThreadReaperThread::stop() - Failed to stop thread reaper with %ld threads queued and %ld "
                    "threads unreaped",
                    static_cast<long>(m_queued), static_cast<long>(m_unreaped));
      return false;
    }
  }
  m_reaping = false;
  // Retired while reaperMutex is still held: from here on a start makes a new
  // reaper instead of registering threads with this one, so reaperMutex need
  // not be held while the loop drains the queue (a reaped thread's destructor
  // may take it).
  if (module().reaper.get() == this) module().reaper.reset();
  lock.release();
  held.release();
  m_workSemaphore.post();
  m_exitSemaphore.wait();
  stop();
  if (Thread::lifetimeOver()) Thread::ensureAllEnded();
  held.reacquire();
  return true;
}

void Thread::registerForReaping() {
  IntrusivePtr<Thread> keep(this, "Reaper");
  VQ_THREAD_LOG(logDebug, "com::veloq::registerForReaping([%lu])", id());
  AutoMutex held(&module().reaperMutex);
  ThreadReaperThread& reaper = currentReaper(held);
  AutoMutex lock(&reaper.m_reaperMutex);
  ++reaper.m_unreaped;
}

void Thread::unregisterForReaping() {
  AutoMutex held(&module().reaperMutex);
  // The registration keeps the reaper from stopping, so it is still current.
  if (ThreadReaperThread* reaper = module().reaper.get()) {
    AutoMutex lock(&reaper->m_reaperMutex);
    reaper->dropUnreapedLocked();
  }
}

void Thread::enqueueForReaping() {
  VQ_THREAD_LOG(logDebug, "com::veloq::enqueueForReaping([%lu])", id());
  AutoMutex held(&module().reaperMutex);
  if (ThreadReaperThread* reaper = module().reaper.get()) reaper->enqueue(IntrusivePtr<Thread>(this, "Reaper"));
}

ReaperInterest::ReaperInterest() {
  AutoMutex held(&module().reaperMutex);
  ThreadReaperThread& reaper = currentReaper(held);
  AutoMutex lock(&reaper.m_reaperMutex);
  ++reaperInterestCount;
  ++reaper.m_unreaped;
}

ReaperInterest::~ReaperInterest() {
  bool last;
  {
    AutoMutex held(&module().reaperMutex);
    last = --reaperInterestCount == 0;
    if (ThreadReaperThread* reaper = module().reaper.get()) {
      AutoMutex lock(&reaper->m_reaperMutex);
      reaper->dropUnreapedLocked();
    }
  }
  if (last) thread_pool_details::tryStopThreadReaper(true);
}

}  // namespace com::veloq
