#include "execution/Context.h"

#include <algorithm>

#include "execution/Executor.h"
#include "threads/AutoMutex.h"
#include "threads/Job.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"
#include "types/InternedStrings.h"
#include "types/NameStore.h"
#include "vqtl/QueueOpt.h"

namespace com::veloq::zavuvivivu {

std::atomic<uint64_t> Context::nextObjId{1};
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

// Posts its semaphore when a context reaches it.
class FlushMarker : public Executor {
 public:
  explicit FlushMarker(Semaphore& reached) : reached_(reached) {}
  void execute(Context*) override { reached_.post(); }
  void toString(StringBuffer& out) override { out << "Flush marker"; }

 private:
  Semaphore& reached_;
};

}  // namespace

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
        job->execute(context_);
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

Context::Context(const std::string& name) : name_(name), lock_("Context::lock"), runner_(new Runner(this)) {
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
}

void Context::enqueue(Executor* job) { runner_->add(job); }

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
  void execute(Context*) override {
    try {
      job_->runJob();
    } catch (...) {
      // A failed book-keeping job affects nothing but itself.
    }
    job_->decrRefCount("BookKeepingExecutor");
    delete this;
  }
  void toString(StringBuffer& out) override { out << "Book-keeping job"; }

 private:
  Job* job_;
};

// Empties each context's caches on its own thread.
class CacheInvalidator : public NotPersistentDistExecutor {
 public:
  void execute(Context* context) override {
    context->invalidateCaches();
    decrExecRefCount();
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
