#include "execution/Context.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

#include "execution/ExternalEvent.h"
#include "execution/ClockTick.h"
#include "execution/DeadQueueFinalizer.h"
#include "execution/Executor.h"
#include "execution/MainContextUse.h"
#include "execution/MThread.h"
#include "execution/PokeExecutor.h"
#include "execution/QueueSchedulerSpinThreshold.h"
#include "execution/ListContinuation.h"
#include "execution/WaitExecutor.h"
#include "runtime/EngineLogger.h"
#include "persistence/PersistInterface.h"
#include "platform/Platform.h"
#include "runtime/PerThread.h"
#include "threads/AutoMutex.h"
#include "threads/BoundedWait.h"
#include "threads/Condition.h"
#include "threads/Deadline.h"
#include "threads/Job.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"
#include "threads/ThreadPoolBase.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

std::atomic<uint64_t> Context::nextContextId{0};
std::atomic<Context::BookKeepingPool*> Context::bookKeepingJobs{nullptr};
std::atomic<Context*> Context::mainContext{nullptr};
com::veloq::MultiReaderSingleWriter Context::mrsw("Context::mrsw");
// Never destroyed: a worker may still finish a context that owns itself
// while the process exits.
StripedCounter& Context::inputQueuesSize = *new StripedCounter();
StripedCounter& Context::nFastTracked = *new StripedCounter();
StripedCounter& Context::fastTrackQueueSize = *new StripedCounter();
std::atomic<unsigned> Context::rescheduleQuantaPower{1};

namespace {

// Every live context by id, and those that receive input; a counted
// reference each.
struct Registry {
  Mutex mutex{"Context::contextDictionaryMutex"};
  Condition emptied{mutex};
  std::map<uint64_t, Context::ContextRef> contexts;
  std::map<uint64_t, Context::ContextRef> inputContexts;
};

Registry& registry() {
  static auto* r = new Registry();
  return *r;
}

void appendContexts(const std::map<uint64_t, Context::ContextRef>& listed, std::vector<Context::ContextRef>& out,
                    const char* tag) {
  AutoMutex held(&registry().mutex);
  out.reserve(out.size() + listed.size());
  for (auto& entry : listed) out.emplace_back(entry.second.get(), tag);
}

std::vector<Context::ContextRef> snapshotContexts(const char* tag) {
  std::vector<Context::ContextRef> all;
  appendContexts(registry().contexts, all, tag);
  return all;
}

// A context id for a context its maker owns: never 0, which names none.
uint64_t takeNonZeroContextId() {
  uint64_t id = Context::nextContextId.fetch_add(1);
  return id != 0 ? id : Context::nextContextId.fetch_add(1);
}

}  // namespace

// ------------------------------------------------------------ construction

Context::Context(const std::string& name, unsigned long capacity)
    : SchedulableQueue(this, capacity, inputQueuesSize.slotFor(this), SchedulableQueue::deadQueueContexts),
      name_(name),
      id_(takeNonZeroContextId()),
      makerOwned_(true),
      lock_("Context::lock"),
      matcherVectorMutex_("Context::matcherVectorMutex"),
      batchPile_(new Pile(1024, 1)),
      currentPile_(batchPile_.get()) {
  init(nullptr);
}

Context::Context(const std::string& name, Context* parent, uint64_t id, bool receivesInput)
    : SchedulableQueue(this, EngineState::inputQueueSize.load(std::memory_order_relaxed),
                       inputQueuesSize.slotFor(this), SchedulableQueue::deadQueueContexts),
      name_(name),
      id_(id),
      makerOwned_(false),
      receivesInput_(receivesInput),
      lock_("Context::lock"),
      matcherVectorMutex_("Context::matcherVectorMutex"),
      batchPile_(new Pile(1024, 1)),
      currentPile_(batchPile_.get()) {
  setSelfOwned();
  init(parent);
}

void Context::init(Context* parent) {
  fastTrackedCounter_ = nFastTracked.slotFor(this);
  fastTrackQueueSizeCounter_ = fastTrackQueueSize.slotFor(this);
  // Contexts run on the scheduler: the first one starts it when the engine
  // has not.
  if (scheduler() == nullptr) staticStart();
  engineLog(logging::LoggingService::DEBUG, "Context::Context[%s](%p)", name_.c_str(), static_cast<void*>(this));
  if (parent != nullptr) setTime(parent->getTime());
  // The queue starts IDLE and unscheduled.
  setScheduled(false);
  if (makerOwned_) {
    AutoMutex held(&registry().mutex);
    registry().contexts.emplace(id_, ContextRef(this, "contextDictionary"));
  }
}

Context::~Context() {
  if (makerOwned_) {
    removeFromRegistry();
    // What was queued before still runs (unless the scheduler is gone).
    if (scheduler() != nullptr && getRunningState() != BaseContinuation::EMPTY) {
      const auto drained = std::make_shared<Semaphore>(0);
      injectPush(new WaitExecutor(drained));
      drained->wait();
    }
    setRunningState(BaseContinuation::EMPTY);
    // The caches may hold references to this very context.
    invalidateCaches();
    waitForReferences();
  }
  delete currentContinuation_;
  releaseFastTrackLevels();
  freeMatchers();
  for (auto& entry : constantTables_) freeConstantTable(entry.second);
}

void Context::removeFromRegistry() {
  AutoMutex held(&registry().mutex);
  finishedLocked(held);
}

void Context::finishedLocked(AutoMutex& held) {
  ContextRef registered;
  ContextRef input;
  // Declared last so it goes first: the default-channel subscription holds
  // the context too, so it is withdrawn when the context leaves the input
  // registry, or the pair would keep each other alive.
  std::unique_ptr<ChannelConfiguration::Subscription> subscription;
  Registry& r = registry();
  auto found = r.contexts.find(id_);
  if (found != r.contexts.end() && found->second.get() == this) {
    registered = std::move(found->second);
    r.contexts.erase(found);
  }
  auto foundInput = r.inputContexts.find(id_);
  if (foundInput != r.inputContexts.end() && foundInput->second.get() == this) {
    input = std::move(foundInput->second);
    r.inputContexts.erase(foundInput);
    subscription = std::move(inputSubscription_);
  }
  // context persistence: the finished context's rows go with it.
  persistFinished();
  engineLog(logging::LoggingService::DEBUG, "Removed context %lu, leaving %lu contexts",
            static_cast<unsigned long>(id_), static_cast<unsigned long>(r.contexts.size()));
  if (r.contexts.empty()) r.emptied.broadcast();
  // The references drop outside the registry's mutex: the last one may
  // destroy the context.
  held.release();
}

Mutex& Context::contextDictionaryMutex() { return registry().mutex; }

Condition& Context::serialisationStateCondition() { return registry().emptied; }

// ------------------------------------------------------------------ registry

Context::ContextRef Context::getContextById(uint64_t id, const char* caller) {
  AutoMutex held(&registry().mutex);
  auto found = registry().contexts.find(id);
  if (found == registry().contexts.end()) return {};
  return ContextRef(found->second.get(), caller);
}

Context::LiveRef Context::getContextByIdLive(uint64_t id, Context* parent, const char* name, bool receivesInput) {
  if (id == 0) return {};
  AutoMutex held(&registry().mutex);
  auto found = registry().contexts.find(id);
  if (found != registry().contexts.end()) return LiveRef(found->second.get());
  auto* made = new Context(name, parent, id, receivesInput);
  if (parent != nullptr) made->randomGenerator_.setSeed(parent->randomGenerator_.nextInt32u());
  registry().contexts.emplace(id, ContextRef(made, "contextDictionary"));
  if (receivesInput) {
    registry().inputContexts.emplace(id, ContextRef(made, "inputContextDictionary"));
    made->inputSubscription_ = std::make_unique<ChannelConfiguration::Subscription>("", made);
  }
  return LiveRef(made);
}

Result<uint64_t> Context::getNextContextId(Context*) { return nextContextId.fetch_add(1); }

Context::ContextRef Context::getContext(const std::string& name, const char* tag) {
  AutoMutex held(&registry().mutex);
  for (auto& entry : registry().contexts) {
    if (entry.second->getName() == name) return ContextRef(entry.second.get(), tag);
  }
  return {};
}

unsigned Context::getNumContexts() {
  AutoMutex held(&registry().mutex);
  return static_cast<unsigned>(registry().contexts.size());
}

void Context::getContexts(std::vector<ContextRef>& out, const char* tag) {
  appendContexts(registry().contexts, out, tag);
}

void Context::getInputContexts(std::vector<ContextRef>& out, const char* tag) {
  appendContexts(registry().inputContexts, out, tag);
}

uint64_t Context::getTotalRealQueueSize() {
  std::vector<ContextRef> contexts;
  getContexts(contexts, "Context::getTotalRealQueueSize");
  uint64_t total = 0;
  for (const ContextRef& context : contexts) {
    AutoMutex held(&context->getQueue());
    total += context->getQueue().size() + context->getRemainingInBatch();
  }
  return total;
}

bool Context::isEmpty() {
  if (liveCount_.load(std::memory_order_acquire) != 0) return false;
  AutoMutex held(&lock_);
  return instances_.empty();
}

Context::LiveRef::LiveRef(Context* context) : context_(context, "LiveRef") {
  if (context != nullptr) context->liveCount_.fetch_add(1, std::memory_order_acq_rel);
}

void Context::LiveRef::reset() {
  Context* context = context_.get();
  if (context == nullptr) return;
  // The last live reference lets an idle context run once more and see
  // that it may finish.
  if (context->liveCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) context->injectPush(new PokeExecutor());
  context_.reset();
}

// ------------------------------------------------------- work for every context

unsigned Context::injectToAll(DistributableExecutor* job, bool push, bool block, bool report) {
  std::vector<ContextRef> all = snapshotContexts("injectToAll");
  if (report && persistence::PersistInterface::singleton != nullptr) {
    StringBuffer text;
    text << "injectToAll ";
    job->toString(text);
    text.terminate();
    persistence::PersistInterface::singleton->startRecoveryStep(text.data, all.size());
  }
  if (all.empty()) {
    delete job;
    return 0;
  }
  auto offer = [&](Context& context, Executor* executor) {
    if (push) {
      context.injectPush(executor);
    } else {
      context.inject(executor, block);
    }
  };
  if (job->needCopyAcrossContexts()) {
    for (ContextRef& context : all) offer(*context, job->copyDistExec());
    job->decrExecRefCount();
  } else {
    if (all.size() > 1) job->incrExecRefCount(all.size() - 1);
    for (ContextRef& context : all) offer(*context, job);
  }
  return static_cast<unsigned>(all.size());
}

void Context::flushAllQueues() {
  const auto reached = std::make_shared<Semaphore>(0);
  std::vector<ContextRef> all;
  {
    mrsw.readLock(false, false);
    com::veloq::AutoReaderWriter reading(mrsw, com::veloq::AutoReaderWriter::kRead);
    all = snapshotContexts("flushAllQueues");
    injectToAll(new WaitExecutor(reached), false, false, false);
  }
  reached->wait();
  // Each context's run that reached the marker has ended too, so its
  // end-of-pass work on the context's state is done.
  waitForRunsOf(all);
  flushDeadQueue();
  if (shutdownRequested.load(std::memory_order_relaxed)) {
    throw ZavuvivivuException(
        "Context::flushAllQueues() Interrupted by Shutdown Request - operation completed unsuccessfully",
        "OtherInternalException");
  }
}

void Context::waitForRuns() { waitForRunsOf(snapshotContexts("waitForRuns")); }

void Context::waitForRunsOf(const std::vector<ContextRef>& contexts) {
  // A run holds its context's scheduler mutex from start to end.
  Context* own = EngineState::PerThread::getContext();
  for (const ContextRef& context : contexts) {
    if (context.get() == own) continue;
    context->schedulerMutex_.lock();
    context->schedulerMutex_.unlock();
  }
}

std::string Context::namesOfRunningContexts() {
  std::string names;
  for (const ContextRef& context : snapshotContexts("namesOfRunningContexts")) {
    if (context->runState() != BaseContinuation::RUNNING) continue;
    if (!names.empty()) names += ", ";
    names += "\"" + context->getName() + "\"";
  }
  return names;
}

void Context::flushDeadQueue() {
  const auto handled = std::make_shared<Semaphore>(0);
  deadQueueContexts->add(new WaitExecutor(handled));
  handled->wait();
}

void Context::shutdown() {
  std::vector<ContextRef> all = snapshotContexts("Context::shutdown");
  Semaphore finished(0);
  unsigned waiting = 0;
  {
    RetryLockingFunctor world("shutdown", true);
    world(1000);
    // Only a context that was pre-empted holding suspended work still has
    // a run to finish.
    for (ContextRef& context : all) {
      AutoMutex held(&context->currentContinuationMutex_);
      if (context->currentContinuation_ != nullptr) {
        context->setShutdownSemaphore(&finished);
        ++waiting;
      }
    }
  }
  injectToAll(new ClockTick(0), true, false, false);
  for (unsigned i = 0; i < waiting; ++i) finished.wait();
}

// The pool of background jobs (channel-cache invalidation, the interned
// strings' rebuild and the like): up to six threads stay idle.
class Context::BookKeepingPool : public ThreadPoolBase<> {
 public:
  BookKeepingPool() : ThreadPoolBase("Zavuvivivu Book-keeping thread pool", 6, ThreadAttr()) {}
  // The workers end before the pool stops being one: they call its
  // virtual functions until they are gone.
  ~BookKeepingPool() override { stopThreads(); }
};

namespace {
// Held while a job is handed to the book-keeping pool and while the pool is
// taken away at shutdown, so that no hand-over reaches a deleted pool.
std::mutex bookKeepingHandOver;

// Takes the pool away and stops it once the jobs queued so far have run.
void stopBookKeepingPool() {
  Context::BookKeepingPool* pool;
  {
    std::lock_guard<std::mutex> held(bookKeepingHandOver);
    pool = Context::bookKeepingJobs.exchange(nullptr);
  }
  delete pool;
}

void stopBookKeepingAtExit() {
  // A job that ended the process runs on a worker, which cannot wait for
  // its own pool to stop.
  auto* worker = static_cast<thread_pool_details::PoolThreadInfo*>(
      thread_pool_details::ThreadPoolStatic::threadLocalInfo.get());
  if (worker != nullptr && worker->pool != nullptr && worker->pool == Context::bookKeepingJobs.load()) return;
  stopBookKeepingPool();
}
}  // namespace

void Context::initMainContext() {
  // Two ids are taken and the second kept: in a fresh engine id 0 (which
  // names no context) goes, and the main context is 1.
  nextContextId.fetch_add(1);
  Context* main = new Context("main");
  main->receivesInput_ = true;
  {
    AutoMutex held(&registry().mutex);
    registry().inputContexts.emplace(main->getId(), ContextRef(main, "inputContextDictionary"));
  }
  main->inputSubscription_ = std::make_unique<ChannelConfiguration::Subscription>("", main);
  Context* previous;
  {
    MainContextUse::ReplacingMainContext replacing;
    previous = mainContext.exchange(main);
  }
  if (previous != nullptr) previous->inputSubscription_.reset();
  delete previous;
  if (bookKeepingJobs.load() == nullptr) bookKeepingJobs.store(new BookKeepingPool());
  // Registered after the statics the jobs use were built, so run before they
  // are destroyed: a process that exits without shutting the engine down
  // must not destroy the interned strings or the channel table under a
  // running job.
  static const bool stopsAtExit = std::atexit(stopBookKeepingAtExit) == 0;
  if (!stopsAtExit) engineLog(logging::LoggingService::WARN, "Book-keeping pool: cannot stop its threads at exit");
  startTypeServices();
  ChannelConfiguration::resetInvalidators();
}


void Context::runBookKeepingJob(Job* job) {
  {
    std::lock_guard<std::mutex> held(bookKeepingHandOver);
    if (BookKeepingPool* pool = bookKeepingJobs.load()) {
      pool->runJob(job);
      return;
    }
  }
  job->incrRefCount("runBookKeepingJob");
  job->decrRefCount("runBookKeepingJob");
}

void Context::flushBookKeepingJobs() {
  if (BookKeepingPool* pool = bookKeepingJobs.load()) pool->waitForJobsQueuedSoFar();
}

void Context::postShutdown() {
  std::map<uint64_t, ContextRef> contexts;
  std::map<uint64_t, ContextRef> inputContexts;
  {
    AutoMutex held(&registry().mutex);
    contexts.swap(registry().contexts);
    inputContexts.swap(registry().inputContexts);
    registry().emptied.broadcast();
  }
  // The registries' references, the input contexts' default-channel
  // subscriptions and the channel subscriptions of live instances go first:
  // the main context's destruction waits until nobody holds it any more.
  for (auto* registry : {&contexts, &inputContexts}) {
    for (auto& [id, context] : *registry) {
      AutoMutex held(&context->getLock());
      for (MThread* instance : context->mthreadsLocked()) instance->releaseChannelSubscriptionsLocked();
    }
  }
  for (auto& [id, context] : inputContexts) context->inputSubscription_.reset();
  if (Context* main = mainContext.load()) main->inputSubscription_.reset();
  inputContexts.clear();
  contexts.clear();
  Context* retired;
  {
    // Threads the engine does not stop may still be reading it.
    MainContextUse::ReplacingMainContext replacing;
    retired = mainContext.exchange(nullptr);
  }
  delete retired;
  stopBookKeepingPool();
  stopTypeServices();
}

// ------------------------------------------------------------------ emitting

SchedulableQueue::InjectResult Context::emitEvent(const char* channel, const char* text, double time,
                                                  const Position& where) {
  // It logs only when latency logging is on.
  Platform::reallyLogLatencyTime("Zavuvivivu:emit");
  if (engineLogEnabled(logging::LoggingService::DEBUG)) {
    engineLog(logging::LoggingService::DEBUG, "Context::emitEvent(%s, %s)", channel, text);
  }
  if (EngineState::isEmitFiltered(channel)) return {};
  const ChannelConfiguration::CachedLookup::CacheEntry* receivers =
      emitCache_.lookup(channel, "Context::emitEvent", ChannelConfiguration::SEND);
  if (receivers == nullptr) return {};
  auto* event = new ExternalEvent(text, channel, time, nullptr, false);
  ++unpublishedEmits_;
  if (receivers->queueCount > 1) event->incrExecRefCount(receivers->queueCount - 1);
  ListContinuation* blocked = nullptr;
  for (unsigned i = 0; i < receivers->queueCount; ++i) {
    InjectResult r = receivers->queues[i]->injectFrom(this, event, where, true, true, false, 0);
    blocked = ListContinuation::append(blocked, r.continuation());
  }
  return blocked == nullptr ? InjectResult() : InjectResult(blocked);
}

// ---------------------------------------------------- stopping the world

void Context::RetryLockingFunctor::operator()(unsigned initialTimeoutMs) {
  if (locked_) return;
  BoundedWait bound = retryForever_ ? BoundedWait(BoundedWait::Clock::time_point::max())
                                    : BoundedWait(deadlineAfter(BoundedWait::Clock::now(), giveUp_));
  // Grows by half each time; wide enough that a writer retrying forever
  // never wraps round to a short (or, at 0, unlimited) wait.
  uint64_t timeoutMs = initialTimeoutMs;
  while (!locked_) {
    uint64_t tryMs = timeoutMs;
    if (!retryForever_) tryMs = std::min<uint64_t>(tryMs, static_cast<uint64_t>(bound.left().count()));
    try {
      if (tryMs != 0) {
        mrsw.writeLock(static_cast<unsigned>(std::min<uint64_t>(tryMs, UINT_MAX)));
        locked_ = true;
        return;
      }
    } catch (const LockTimeoutException&) {
    }
    uint64_t sleepMs;
    if (retryForever_) {
      engineLog(logging::LoggingService::WARN, "%s: Couldn't grab write lock, will re-try...", name_.c_str());
      sleepMs = timeoutMs / 2;
    } else {
      // Read before the others are woken: they are suspended, and only the
      // contexts that never gave way are still running.
      if (bound.passed()) {
        throw RetryException("Unable to lock zavuvivivu - please try again when the zavuvivivu is less busy",
                             namesOfRunningContexts());
      }
      sleepMs = std::min<uint64_t>(timeoutMs / 10, static_cast<uint64_t>(bound.left().count()));
    }
    // Contexts suspended for this writer try their read lock again, so that
    // a running batch can finish and let the writer in.
    {
      AutoMutex held(&suspensionNotifier);
      suspensionNotifier.notifyListeners();
    }
    Thread::sleep(sleepMs);
    timeoutMs += timeoutMs / 2;
  }
}

Context::RetryLockingFunctor::~RetryLockingFunctor() {
  AutoMutex held(&suspensionNotifier);
  if (locked_) mrsw.writeUnlock();
  suspensionNotifier.notifyListeners();
}

}  // namespace com::veloq::zavuvivivu
