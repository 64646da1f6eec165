#include "execution/Context.h"

#include <algorithm>
#include <exception>
#include <map>

#include "core/ZavuvivivuImplementation.h"
#include "events/ZavuvivivuMatch.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/DeadQueueFinalizer.h"
#include "execution/Executor.h"
#include "execution/MThread.h"
#include "execution/PokeExecutor.h"
#include "execution/QueueSchedulerSpinThreshold.h"
#include "execution/WaitExecutor.h"
#include "interpreter/Interpreter.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "threads/Job.h"
#include "threads/Semaphore.h"
#include "types/InternedStrings.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

std::atomic<int64_t> Context::nextObjId{1};
std::atomic<uint64_t> Context::nextContextId{1};
std::atomic<Context*> Context::bookKeepingJobs{nullptr};
std::atomic<Context*> Context::mainContext{nullptr};
com::veloq::MultiReaderSingleWriter Context::mrsw("Context::mrsw");
// Never destroyed: a worker may still finish a context that owns itself
// while the process exits.
StripedCounter& Context::inputQueuesSize = *new StripedCounter();
std::atomic<unsigned> Context::rescheduleQuantaPower{1};

namespace {

// Every live context by id, and those that receive input; a counted
// reference each.
struct Registry {
  Mutex mutex{"Context::contextDictionaryMutex"};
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

// Runs one step of a unit of work (an executor's execute or postexecute, or
// the resumption of one). What it throws is logged and ends that step only:
// the rest of the pass (the batch and the routed events on the fast track)
// still runs, so nothing already accepted is dropped.
template <typename Step>
void runLogged(Step&& step) {
  try {
    step();
  } catch (const ZavuvivivuException& e) {
    engineLog(logging::LoggingService::ERROR, "Event/request processing: %s", e.what());
  } catch (const std::exception& e) {
    engineLog(logging::LoggingService::ERROR, "Caught unexpected std::exception processing an event/request: %s",
              e.what());
  } catch (...) {
    engineLog(logging::LoggingService::ERROR, "Caught unexpected exception processing an event/request");
  }
}

}  // namespace

// What remains of a unit of work after one of its steps suspended: the
// suspended step (inner, owned) and where the unit goes on once it is done.
// item is -1 for the unit's own executor, else the fast-track index;
// inPostexecute says which of the item's steps suspended.
class Context::UnitContinuation : public Continuation<Executor*>::From<Continuation<Executor*>> {
 public:
  UnitContinuation(Continuation<Executor*>* inner, long item, bool inPostexecute)
      : From(inner), item_(item), inPostexecute_(inPostexecute) {}

  Result resume(Context* context) override {
    Executor* post = nullptr;
    bool suspendedAgain = false;
    runLogged([&] {
      InnerResult r = resumeInner(context);
      if (!r.isDone()) {
        suspendedAgain = true;
      } else if (!inPostexecute_) {
        post = r.value();
      }
    });
    if (suspendedAgain) return this;
    Continuation<Executor*>* rest = context->runUnitFrom(item_, post);
    if (rest != nullptr) return rest;
    return Result();
  }

 private:
  long item_;
  bool inPostexecute_;
};

// ------------------------------------------------------------ construction

Context::Context(const std::string& name, unsigned long capacity)
    : SchedulableQueue(this, capacity, inputQueuesSize.slotFor(this), SchedulableQueue::deadQueueContexts),
      name_(name),
      id_(nextContextId.fetch_add(1)),
      makerOwned_(true),
      lock_("Context::lock"),
      matcherVectorMutex_("Context::matcherVectorMutex"),
      currentPile_(new Pile(4096, 1)) {
  init(nullptr);
}

Context::Context(const std::string& name, Context* parent, uint64_t id)
    : SchedulableQueue(this, kDefaultInputQueueSize, inputQueuesSize.slotFor(this),
                       SchedulableQueue::deadQueueContexts),
      name_(name),
      id_(id),
      makerOwned_(false),
      lock_("Context::lock"),
      matcherVectorMutex_("Context::matcherVectorMutex"),
      currentPile_(new Pile(4096, 1)) {
  setSelfOwned();
  init(parent);
}

void Context::init(Context* parent) {
  // Contexts run on the scheduler: the first one starts it when the engine
  // has not.
  if (scheduler() == nullptr) staticStart();
  engineLog(logging::LoggingService::DEBUG, "Context::Context[%s](%p)", name_.c_str(), static_cast<void*>(this));
  if (parent != nullptr) time_ = parent->getTime();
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
      Semaphore drained(0);
      injectPush(new WaitExecutor(drained));
      drained.wait();
    }
    setRunningState(BaseContinuation::EMPTY);
    waitForReferences();
  }
  releaseBatch();
  delete currentContinuation_;
  for (unsigned long i = 0; i < matchers_.count(); ++i) delete matchers_[i];
}

void Context::removeFromRegistry() {
  ContextRef registered;
  ContextRef input;
  {
    AutoMutex held(&registry().mutex);
    auto found = registry().contexts.find(id_);
    if (found != registry().contexts.end() && found->second.get() == this) {
      registered = std::move(found->second);
      registry().contexts.erase(found);
    }
    auto foundInput = registry().inputContexts.find(id_);
    if (foundInput != registry().inputContexts.end() && foundInput->second.get() == this) {
      input = std::move(foundInput->second);
      registry().inputContexts.erase(foundInput);
    }
    engineLog(logging::LoggingService::DEBUG, "Removed context %lu, leaving %lu contexts",
              static_cast<unsigned long>(id_), static_cast<unsigned long>(registry().contexts.size()));
  }
  // The references drop outside the registry's mutex: the last one may
  // destroy the context.
}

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
  auto* made = new Context(name, parent, id);
  if (parent != nullptr) made->random_.setSeed(parent->random_.nextInt32u());
  registry().contexts.emplace(id, ContextRef(made, "contextDictionary"));
  if (receivesInput) registry().inputContexts.emplace(id, ContextRef(made, "inputContextDictionary"));
  return LiveRef(made);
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

ZavuvivivuMatch* Context::getOrBuildMatcherSlowPath(unsigned typeId, ZavuvivivuEventType* type) {
  AutoMutex held(&matcherVectorMutex_);
  unsigned long slots = matchers_.count();
  if (typeId >= slots) {
    matchers_.setCount(static_cast<unsigned long>(typeId) + 1);
    for (unsigned long i = slots; i <= typeId; ++i) matchers_[i] = nullptr;
  }
  if (matchers_[typeId] == nullptr) {
    matchers_[typeId] = new ZavuvivivuMatch(type);
    if (engineLogEnabled(logging::LoggingService::DEBUG)) {
      engineLog(logging::LoggingService::DEBUG,
                "ZavuvivivuContext(%p)::getOrBuildMatcher(): Constructed ZavuvivivuMatch(%p) of id %u for type %s",
                static_cast<void*>(this), static_cast<void*>(matchers_[typeId]), typeId,
                type == nullptr ? "" : type->getFullName().c_str());
    }
  }
  return matchers_[typeId];
}

void Context::freeMatcher(unsigned typeId) {
  ZavuvivivuMatch* matcher;
  {
    AutoMutex held(&matcherVectorMutex_);
    if (typeId >= matchers_.count()) return;
    matcher = matchers_[typeId];
    matchers_[typeId] = nullptr;
  }
  delete matcher;
}

namespace {

// The any type's count of listeners over all contexts; null before the
// built-in types exist.
ZavuvivivuAnyType* anyTypeObject() { return static_cast<ZavuvivivuAnyType*>(ZavuvivivuType::anyType); }

}  // namespace

EventTemplateBaseNode* Context::addAnyTypeListener(NodeType kind, EventTemplateBaseNode* leaf) {
  anyTypeListeners_[kind].add(leaf);
  engineLog(logging::LoggingService::DEBUG, "Context::addAnyTypeListener<%s>(%p):%p returning %p",
            nodeTypeToString(kind), static_cast<void*>(leaf), static_cast<void*>(this), static_cast<void*>(leaf));
  if (ZavuvivivuAnyType* any = anyTypeObject()) any->addListener();
  return leaf;
}

void Context::removeAnyTypeListener(NodeType kind, EventTemplateBaseNode* leaf) {
  engineLog(logging::LoggingService::DEBUG, "Context::removeAnyTypeListener<%s>(%p):%p", nodeTypeToString(kind),
            static_cast<void*>(leaf), static_cast<void*>(this));
  anyTypeListeners_[kind].remove(leaf);
  if (ZavuvivivuAnyType* any = anyTypeObject()) any->removeListener();
}

void Context::postIfNeeded(bool jobEnded) {
  SchedulableQueue::postIfNeeded(jobEnded);
  uint64_t processed = takeUnpublishedProcessed();
  if (processed != 0) ZavuvivivuEventType::nProcessed.fetch_add(processed, std::memory_order_relaxed);
}

void Context::endOfPass() {
  if (finishedListeners_.size() != 0) {
    vqtl::HashSet<int64_t> empty;
    finishedListeners_ = empty;
  }
  currentPile_->reset();
  fastTrack_.setCount(0);
}

// ------------------------------------------------------------------ running

Continuation<Executor*>* Context::runExecutor(Executor* job) {
  Continuation<Executor*>* suspended = nullptr;
  Executor* post = nullptr;
  runLogged([&] {
    Executor::ExecResult r = job->execute(this);
    if (!r.isDone()) {
      suspended = new UnitContinuation(r.continuation(), -1, false);
    } else {
      post = r.value();
    }
  });
  if (suspended != nullptr) return suspended;
  return runUnitFrom(-1, post);
}

Continuation<Executor*>* Context::runUnitFrom(long item, Executor* post) {
  Continuation<Executor*>* suspended = nullptr;
  for (;;) {
    if (post != nullptr) {
      runLogged([&] {
        Executor::ExecResult r = post->postexecute(this);
        if (!r.isDone()) suspended = new UnitContinuation(r.continuation(), item, true);
      });
      if (suspended != nullptr) return suspended;
      post = nullptr;
    }
    // Routed events the unit appended (which may append more) run before
    // the next queued executor.
    if (static_cast<unsigned long>(++item) >= fastTrack_.count()) break;
    runLogged([&] {
      Executor::ExecResult r = fastTrack_[item]->execute(this);
      if (!r.isDone()) {
        suspended = new UnitContinuation(r.continuation(), item, false);
      } else {
        post = r.value();
      }
    });
    if (suspended != nullptr) return suspended;
  }
  endOfPass();
  return nullptr;
}

Continuation<Executor*>* Context::processFastTrackQueues() { return runUnitFrom(-1, nullptr); }

void Context::releaseBatch() {
  for (; batchIndex_ < batchCount_; ++batchIndex_) {
    if (batch_[batchIndex_] != nullptr) DeadQueueFinalizer::handle(batch_[batchIndex_]);
  }
  batchCount_ = batchIndex_ = 0;
}

Continuation<Executor*>* Context::runBatches() {
  AutoMutex held(&getQueue());
  if (runState() != BaseContinuation::RUNNING) setRunningStateLocked(BaseContinuation::RUNNING, held);
  for (;;) {
    if (batchIndex_ >= batchCount_) {
      if (getQueue().size() == 0) {
        // Idle contexts let clock ticks pass until their first timer is due.
        setNextTimerTimeLocked(rouser_.firstTime());
        return nullptr;
      }
      if (shutdownRequested.load(std::memory_order_relaxed)) {
        setRunningStateLocked(BaseContinuation::EMPTY, held);
        return nullptr;
      }
      unsigned long n = kBatchSize;
      getQueue().removeBatchLocked(held, batch_, n);
      if (std::atomic<uint64_t>* counter = getQueuedCounter()) counter->fetch_sub(n, std::memory_order_relaxed);
      batchCount_ = n;
      batchIndex_ = 0;
      engineLog(logging::LoggingService::DEBUG, "Removed a batch from the queue");
    }
    held.release();
    postIfNeeded(true);
    while (batchIndex_ < batchCount_) {
      Executor* job = batch_[batchIndex_++];
      if (job == nullptr) continue;
      if (Continuation<Executor*>* suspended = runExecutor(job)) return suspended;
    }
    batchCount_ = batchIndex_ = 0;
    held.reacquire();
  }
}

bool Context::processExecutorResult(Continuation<Executor*>* continuation) {
  getPendingJobs().flush();
  {
    AutoMutex held(&currentContinuationMutex_);
    currentContinuation_ = continuation;
  }
  if (continuation != nullptr) {
    if (engineLogEnabled(logging::LoggingService::DEBUG)) {
      StringBuffer text;
      continuation->toString(text);
      text.terminate();
      engineLog(logging::LoggingService::DEBUG, "Running ctx (%p - %s) - got a new continuation",
                static_cast<void*>(this), name_.c_str());
      engineLog(logging::LoggingService::DEBUG, "Continuation: %s", text.data == nullptr ? "" : text.data);
    }
    BaseContinuation::State state = continuation->getState();
    if (state == BaseContinuation::RUNNING) state = BaseContinuation::RUNNABLE;
    setRunningState(state);
    Scheduler* running = scheduler();
    if (state == BaseContinuation::RUNNABLE && running != nullptr) {
      engineLog(logging::LoggingService::DEBUG, "Running ctx (%p - %s) - re-scheduling context",
                static_cast<void*>(this), name_.c_str());
      running->runJob(JobRef(this, "Context::reschedule"), true, false);
    }
    continuation->notifyExecutionFinished(*this);
    return true;
  }
  if (getRunningState() == BaseContinuation::EMPTY) {
    engineLog(logging::LoggingService::DEBUG, "Running ctx (%p - %s) - context is empty, returning",
              static_cast<void*>(this), name_.c_str());
    return true;
  }
  return false;
}

void Context::threadFinished() {
  setScheduled(false);
  postShutdownSemaphore();
}

SchedulableQueue::QueueRef Context::runOneJob() {
  schedulerRunMutex_.lock();
  if (!schedulerMutex_.tryLock()) {
    // Another worker runs the context: nothing to do here.
    if (runState() == BaseContinuation::RUNNING) {
      schedulerRunMutex_.unlock();
      return {};
    }
    schedulerMutex_.lock();
  }
  startRescheduleChecks();
  uint32_t state = runState();
  if (state == BaseContinuation::EMPTY || state == BaseContinuation::IDLE) {
    schedulerMutex_.unlock();
    schedulerRunMutex_.unlock();
    return {};
  }
  schedulerRunMutex_.unlock();
  struct Release {
    Mutex& held;
    ~Release() { held.unlock(); }
  } running{schedulerMutex_};
  engineLog(logging::LoggingService::DEBUG, "Running ctx (%p - %s)", static_cast<void*>(this), name_.c_str());
  mrsw.readLock(false, false);
  com::veloq::AutoReaderWriter reading(mrsw, com::veloq::AutoReaderWriter::kRead);

  Continuation<Executor*>* suspended;
  {
    AutoMutex held(&currentContinuationMutex_);
    suspended = currentContinuation_;
    currentContinuation_ = nullptr;
  }
  if (suspended != nullptr) {
    if (!suspended->takeReadLock()) {
      // It re-schedules the context itself.
      AutoMutex held(&currentContinuationMutex_);
      currentContinuation_ = suspended;
      return {};
    }
    engineLog(logging::LoggingService::DEBUG, "Running ctx (%p - %s) - resume current continuation",
              static_cast<void*>(this), name_.c_str());
    setRunningState(BaseContinuation::RUNNING);
    Continuation<Executor*>::Result r = suspended->resume(this);
    if (r.continuation() != suspended) delete suspended;
    if (processExecutorResult(r.continuation())) {
      engineLog(logging::LoggingService::DEBUG, "Running ctx (%p - %s) - returning after resuming continuation",
                static_cast<void*>(this), name_.c_str());
      return std::move(tailRunRouter_);
    }
  }

  engineLog(logging::LoggingService::DEBUG, "Running ctx (%p - %s) - running runBatch()", static_cast<void*>(this),
            name_.c_str());
  Continuation<Executor*>* result = runBatches();
  postIfNeeded(true);
  if (processExecutorResult(result)) {
    if (result == nullptr) threadFinished();
    return std::move(tailRunRouter_);
  }
  mrsw.readUnlock();
  reading.setSide(com::veloq::AutoReaderWriter::kNone);
  // A context nobody holds on to any more leaves the engine.
  if (!makerOwned_ && this != getMainContext() && isEmpty()) {
    AutoMutex listed(&registry().mutex);
    if (isEmpty()) {
      engineLog(logging::LoggingService::DEBUG, "None-main context is idle, terminating");
      setRunningState(BaseContinuation::EMPTY);
      listed.release();
      threadFinished();
      removeFromRegistry();
      return {};
    }
  }
  threadFinished();
  AutoMutex held(&getQueue());
  setRunningStateLocked(BaseContinuation::IDLE, held);
  addToSchedulerIfIdleLocked(nullptr, false, nullptr);
  return {};
}

void Context::setTailRunRouter(const QueueRef& queue) {
  if (!tailRunRouter_) tailRunRouter_ = queue;
}

void Context::clearTailRunRouter() { tailRunRouter_.reset(); }

// ------------------------------------------------------- work for every context

unsigned Context::injectToAll(DistributableExecutor* job, bool push, bool block, bool) {
  std::vector<ContextRef> all = snapshotContexts("injectToAll");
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
  Semaphore reached(0);
  std::vector<ContextRef> all;
  {
    mrsw.readLock(false, false);
    com::veloq::AutoReaderWriter reading(mrsw, com::veloq::AutoReaderWriter::kRead);
    all = snapshotContexts("flushAllQueues");
    injectToAll(new WaitExecutor(reached), false, false, false);
  }
  reached.wait();
  // Each context's run that reached the marker has ended too, so its
  // end-of-pass work on the context's state is done.
  for (ContextRef& context : all) {
    context->schedulerMutex_.lock();
    context->schedulerMutex_.unlock();
  }
  flushDeadQueue();
  if (shutdownRequested.load(std::memory_order_relaxed)) {
    throw ZavuvivivuException(
        "Context::flushAllQueues() Interrupted by Shutdown Request - operation completed unsuccessfully",
        "OtherInternalException");
  }
}

void Context::flushDeadQueue() {
  Semaphore handled(0);
  deadQueueContexts->add(new WaitExecutor(handled));
  handled.wait();
}

void Context::shutdown() {
  std::vector<ContextRef> all = snapshotContexts("Context::shutdown");
  Semaphore finished(0);
  unsigned waiting = 0;
  mrsw.writeLock(0);
  for (ContextRef& context : all) {
    AutoMutex held(&context->currentContinuationMutex_);
    if (context->currentContinuation_ != nullptr) {
      context->setShutdownSemaphore(&finished);
      ++waiting;
    }
  }
  mrsw.writeUnlock();
  injectToAll(new PokeExecutor(), true, false, false);
  for (unsigned i = 0; i < waiting; ++i) finished.wait();
}

void Context::addMThread(MThread* instance) {
  {
    AutoMutex held(&lock_);
    instances_.insert(instance);
  }
  noteNewInstance(instance);
  // From now on the context holds the instance: it ends itself when nothing
  // can wake it, and its changes mark it dirty.
  instance->addedToContext();
}

void Context::removeMThread(MThread* instance) {
  AutoMutex held(&lock_);
  instances_.erase(instance);
}

std::vector<MThread*> Context::copyMThreads() {
  AutoMutex held(&lock_);
  return {instances_.begin(), instances_.end()};
}

std::vector<ZavuvivivuValue>& Context::getConstantTable(unsigned id) { return constantTables_[id]; }

void Context::freeConstantTable(unsigned id) { constantTables_.erase(id); }

void Context::initMainContext() {
  Context* main = new Context("main");
  {
    AutoMutex held(&registry().mutex);
    registry().inputContexts.emplace(main->getId(), ContextRef(main, "inputContextDictionary"));
  }
  mainContext.store(main);
  bookKeepingJobs.store(main);
  NameStore::AsyncDeleter::init();
  InternedStrings::instance.invalidate();
}

namespace {

// A book-keeping job queued on a context; holds its reference until run.
class BookKeepingExecutor : public Executor {
 public:
  explicit BookKeepingExecutor(Job* job) : job_(job) { job_->incrRefCount("BookKeepingExecutor"); }
  ExecResult execute(Context*) override {
    try {
      job_->runJob();
    } catch (...) {
      // A failed book-keeping job affects nothing but itself.
    }
    job_->decrRefCount("BookKeepingExecutor");
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override { out << "Book-keeping job"; }

 private:
  Job* job_;
};

// Empties each context's caches on its own thread.
class CacheInvalidator : public NotPersistentDistExecutor {
 public:
  ExecResult execute(Context* context) override {
    context->invalidateCaches();
    decrExecRefCount();
    return {};
  }
  void toString(StringBuffer& out) override { out << "Cache invalidator"; }
};

}  // namespace

void Context::runBookKeepingJob(Job* job) {
  Context* runner = bookKeepingJobs.load();
  if (runner == nullptr) {
    job->incrRefCount("runBookKeepingJob");
    job->decrRefCount("runBookKeepingJob");
    return;
  }
  runner->enqueue(new BookKeepingExecutor(job));
}

void Context::invalidateAllCaches() { injectToAll(new CacheInvalidator(), false, false, false); }

void Context::postShutdown() {
  NameStore::AsyncDeleter::stop();
  NameStore::AsyncDeleter::stopRunner();
  bookKeepingJobs.store(nullptr);
  delete mainContext.exchange(nullptr);
}

}  // namespace com::veloq::zavuvivivu
