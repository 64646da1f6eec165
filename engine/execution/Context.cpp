#include "execution/Context.h"

#include <algorithm>
#include <thread>

#include "events/ZavuvivivuMatch.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Executor.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "threads/Job.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"
#include "types/InternedStrings.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAnyType.h"
#include "vqtl/QueueOpt.h"

namespace com::veloq::zavuvivivu {

std::atomic<int64_t> Context::nextObjId{1};
std::atomic<uint64_t> Context::nextContextId{1};
std::atomic<Context*> Context::bookKeepingJobs{nullptr};
std::atomic<Context*> Context::mainContext{nullptr};

namespace {

// Every live context, in creation order.
struct Registry {
  Mutex mutex{"Context::contextDictionaryMutex"};
  std::vector<Context*> contexts;
};

Registry& registry() {
  static auto* r = new Registry();
  return *r;
}

}  // namespace

// Posts its semaphore once the pass of the context that reaches it has ended.
class Context::FlushMarker : public Executor {
 public:
  explicit FlushMarker(Semaphore& reached) : reached_(reached) {}
  ExecResult execute(Context* context) override {
    context->passEnded_ = &reached_;
    return {};
  }
  void toString(StringBuffer& out) override { out << "Flush marker"; }

 private:
  Semaphore& reached_;
};

// The context's thread: runs the queue in order until told to stop with the
// queue empty.
class Context::Runner : public Thread {
 public:
  explicit Runner(Context* context)
      : Thread(context->getName().c_str(), false), context_(context), queue_(0, false, false, "Context::queue") {}

  void add(Executor* job) { queue_.addNB(job); }

  void finish() {
    stopping_.store(true, std::memory_order_release);
    queue_.addNB(nullptr);
  }

  void* run() override {
    for (;;) {
      Executor* job = nullptr;
      queue_.remove(job);
      if (job != nullptr) {
        context_->runExecutor(job);
      } else if (stopping_.load(std::memory_order_acquire) && queue_.size() == 0) {
        return nullptr;
      }
    }
  }

 private:
  Context* context_;
  vqtl::QueueOpt<Executor*> queue_;
  std::atomic<bool> stopping_{false};
};

Context::Context(const std::string& name)
    : name_(name),
      id_(nextContextId.fetch_add(1)),
      lock_("Context::lock"),
      matcherVectorMutex_("Context::matcherVectorMutex"),
      currentPile_(new Pile(4096, 1)),
      runner_(new Runner(this)) {
  runner_->start();
  AutoMutex held(&registry().mutex);
  registry().contexts.push_back(this);
}

Context::~Context() {
  {
    AutoMutex held(&registry().mutex);
    auto& all = registry().contexts;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
  }
  runner_->finish();
  runner_->stop();
  for (unsigned long i = 0; i < matchers_.count(); ++i) delete matchers_[i];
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

void Context::postIfNeeded(bool) {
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

void Context::enqueue(Executor* job) { runner_->add(job); }

Executor::ExecResult Context::runToEnd(Executor::ExecResult result) {
  while (!result.isDone()) {
    Continuation<Executor*>* pending = result.continuation();
    result = pending->resume(this);
    if (result.continuation() != pending) {
      delete pending;
    } else {
      // Still waiting on other threads' work: let them run.
      std::this_thread::yield();
    }
  }
  return result;
}

void Context::runSteps(Executor* job) {
  Executor::ExecResult result = runToEnd(job->execute(this));
  if (result.value() != nullptr) runToEnd(result.value()->postexecute(this));
}

void Context::runExecutor(Executor* job) {
  runSteps(job);
  // Work the job appended to the fast-track list (routed events, which may
  // append more) runs before the next queued job.
  for (unsigned long i = 0; i < fastTrack_.count(); ++i) runSteps(fastTrack_[i]);
  endOfPass();
  postIfNeeded(false);
  if (passEnded_ != nullptr) {
    Semaphore* ended = passEnded_;
    passEnded_ = nullptr;
    ended->post();
  }
}

void Context::injectToAll(DistributableExecutor* job, bool, bool, bool) {
  AutoMutex held(&registry().mutex);
  auto& all = registry().contexts;
  if (all.empty()) {
    job->decrExecRefCount();
    return;
  }
  if (all.size() > 1) job->incrExecRefCount(all.size() - 1);
  for (Context* context : all) context->enqueue(job);
}

void Context::flushAllQueues() {
  Semaphore reached(0);
  FlushMarker marker(reached);
  size_t n;
  {
    AutoMutex held(&registry().mutex);
    auto& all = registry().contexts;
    n = all.size();
    for (Context* context : all) context->enqueue(&marker);
  }
  for (size_t i = 0; i < n; ++i) reached.wait();
  flushDeadQueue();
}

void Context::flushDeadQueue() {}

void Context::addMThread(MThread* instance) {
  AutoMutex held(&lock_);
  instances_.insert(instance);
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
