#include <cstdlib>
#include <exception>
#include <set>
#include <string>
#include <utility>

#include "execution/Context.h"
#include "execution/SchedulableQueue.h"
#include "execution/StallWatch.h"
#include "runtime/EngineLogger.h"
#include "threads/BoundedWait.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"
#include "types/NamedObjectDeleter.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

IntrusivePtr<NameStore::AsyncDeleter::Runner> NameStore::AsyncDeleter::runner;
std::atomic<uint64_t> NameStore::AsyncDeleter::asyncDeletersStartedCounter{0};

namespace {

std::atomic<bool> warnedOverMaximum{false};
// The deletions a stop left undone, said once when the runner ends.
std::atomic<unsigned long> undoneByStop{0};

bool stopUnderWay() { return SchedulableQueue::shutdownRequested.load(std::memory_order_relaxed); }

// Posts a job's done semaphore however the job ends.
class DonePoster {
 public:
  explicit DonePoster(Semaphore& done) : done_(done) {}
  ~DonePoster() { done_.post(); }
  DonePoster(const DonePoster&) = delete;
  DonePoster& operator=(const DonePoster&) = delete;

 private:
  Semaphore& done_;
};

}  // namespace

NameStore::AsyncDeleter::AsyncDeleter(std::vector<uint32_t>&& idList, const std::string& text)
    : description(text), ids(std::move(idList)) {
  if (!ids.empty()) asyncDeletersStartedCounter.fetch_add(1);
}

NameStore::AsyncDeleter::AsyncDeleter(uint32_t id, const std::string& text)
    : AsyncDeleter(std::vector<uint32_t>{id}, text) {}

NameStore::AsyncDeleter::~AsyncDeleter() = default;

void NameStore::AsyncDeleter::submit(const std::shared_ptr<AsyncDeleter>& job) {
  // Context threads submit while the runner may be waiting for them: the
  // queue never blocks and never drops a job; past its maximum it grows.
  queue.lock();
  std::shared_ptr<AsyncDeleter>* slot = queue.reserveNBLocked(true, false, vqtl::DummyFull());
  if (slot == nullptr) {
    queue.unlock();
    throw ZavuvivivuException("The asynchronous deleter's queue cannot take another job", "OtherInternalException");
  }
  *slot = job;
  unsigned long queued = queue.size();
  queue.unlockAndWake();
  if (queued > kQueueMaximum && !warnedOverMaximum.exchange(true)) {
    engineLog(LoggingService::WARN, "NameStore.AsyncDeleter: %lu deletions are queued, more than %lu", queued,
              kQueueMaximum);
  }
}

void NameStore::AsyncDeleter::submit(std::vector<uint32_t>&& idList, const std::string& text) {
  submit(std::make_shared<AsyncDeleter>(std::move(idList), text));
}

void NameStore::AsyncDeleter::submit(uint32_t id, const std::string& text) {
  submit(std::make_shared<AsyncDeleter>(id, text));
}

void NameStore::AsyncDeleter::submitIfUnused(uint32_t id) {
  auto job = std::make_shared<AsyncDeleter>(id, std::string());
  job->onlyIfUnused_ = true;
  submit(job);
}

void NameStore::AsyncDeleter::runJob() {
  DonePoster poster(done);
  // Once the engine stops, the names go with it: a deletion is not tried
  // (its wait for the contexts would be cut), only counted.
  if (!ids.empty() && stopUnderWay()) {
    undoneByStop.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  try {
    for (uint32_t id : ids) {
      std::shared_ptr<DeleteResult> result = NamedObjectDeleter::injectNamedObjectDeleter(id, onlyIfUnused_);
      Context::flushAllQueues();
      Context::flushDeadQueue();
      std::string holders;
      {
        AutoMutex held(&result->mutex);
        if (result->succeeded) continue;
        for (const auto& holder : result->holders) {
          if (!holders.empty()) holders += ", ";
          holders += holder;
        }
      }
      engineLog(LoggingService::WARN, "Not deleting %s as these monitors hold an instance (via an 'any'): %s",
                result->name.c_str(), holders.c_str());
      if (!description.empty()) engineLog(LoggingService::WARN, "%s", description.c_str());
      return;
    }
  } catch (const std::exception& e) {
    if (stopUnderWay()) {
      undoneByStop.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    engineLog(LoggingService::WARN, "NameStore.AsyncDeleter: deletion failed: %s", e.what());
  }
}

bool NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted(StallWatch* watch) {
  if (Context::bookKeepingJobs.load() == nullptr) return true;
  BoundedWait wait;
  uint64_t before;
  do {
    before = asyncDeletersStartedCounter.load();
    // The queue keeps its own reference: a marker left behind is posted
    // when its turn comes.
    auto marker = std::make_shared<AsyncDeleter>(std::vector<uint32_t>{}, std::string());
    submit(marker);
    if (!(watch != nullptr ? watch->take(marker->done) : wait.take(marker->done))) return false;
  } while (asyncDeletersStartedCounter.load() != before);
  return true;
}

NameStore::AsyncDeleter::Runner::Runner() : Thread("NameStore.AsyncDeleter.Runner", false, ThreadAttr(0x40000)) {}

void* NameStore::AsyncDeleter::Runner::run() {
  for (;;) {
    {
      AutoMutex held(&m_threadMutex);
      if (!m_running && queue.size() == 0) return nullptr;
    }
    std::shared_ptr<AsyncDeleter> job;
    queue.remove(job);
    if (job) job->runJob();
  }
}

void NameStore::AsyncDeleter::init() {
  // Registered after the queue was constructed, so run before it is
  // destroyed: a process that exits without shutting the engine down must
  // not destroy the queue's condition variable under the waiting runner.
  static const bool stopsAtExit = std::atexit(stopAtExit) == 0;
  if (!stopsAtExit) engineLog(LoggingService::WARN, "NameStore.AsyncDeleter: cannot stop its runner at exit");
  runner.reset(new Runner());
  runner->start();
}

void NameStore::AsyncDeleter::stopAtExit() {
  // A job that ended the process runs on the runner, which cannot join itself.
  if (!runner || runner->id() == Thread::getThreadID()) return;
  stop();
  stopRunner();
}

void NameStore::AsyncDeleter::stop() {
  if (!runner) return;
  runner->signal();
  submit(std::shared_ptr<AsyncDeleter>());
}

void NameStore::AsyncDeleter::stopRunner() {
  if (!runner) return;
  runner->stop();
  runner.reset();
  if (const unsigned long undone = undoneByStop.exchange(0)) {
    engineLog(LoggingService::INFO,
              "NameStore.AsyncDeleter: the stop left %lu deletions undone; the names go with the engine", undone);
  }
}

}  // namespace com::veloq::zavuvivivu
