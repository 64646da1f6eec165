// The compiler pool and the jobs that carry compilation phases to it.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

#include "compiler/BigStackJob.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "threads/ThreadPoolBase.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

namespace {
const char kInternalError[] = "Internal compiler error";
}  // namespace

class Compiler::Pool : public com::veloq::ThreadPoolBase<> {
 public:
  explicit Pool(unsigned long maxIdle)
      : ThreadPoolBase("Zavuvivivu Compiler Pool", static_cast<int>(maxIdle), Compiler::kBigStackBytes) {}
  // The workers are ended while this is still a Pool: the base destructor
  // would end them only after the object had become a bare base, under the
  // virtual calls of workers still running.
  ~Pool() override { stopThreads(); }

  // Queues job and returns its number. Under bigStackMutex, which every
  // caller holds, so no other job is queued in between.
  uint64_t queue(com::veloq::JobRef&& job) {
    runJob(std::move(job), true, false);
    com::veloq::AutoMutex held(&m_jobs);
    return m_lastJobSeq;
  }

  // Returns once job number id has run and its worker is back in the pool
  // (idle, or ended as one too many): the worker drops the job and counts
  // itself idle before it lets go of the queue's lock, which this waits on.
  // A waiter released by the job itself would return while the worker still
  // counts as busy, and the next waited phase would start another big-stack
  // thread nearly every time.
  void waitUntilWorkerIsBack(uint64_t id) {
    com::veloq::AutoMutex held(&m_jobs);
    while (m_maxStartedJobId < id || std::binary_search(m_runningJobIds.begin(), m_runningJobIds.end(), id)) {
      m_jobFinished.wait();
    }
  }
};

Compiler::Pool* Compiler::bigStack = nullptr;
com::veloq::Mutex Compiler::bigStackMutex("Compiler::bigStackMutex");
com::veloq::Mutex Compiler::walkMutex("Compiler::walkMutex", true);
unsigned long Compiler::bigStackWidth = 1;
bool Compiler::released_ = false;
com::veloq::ThreadLocal<Compiler::BigStackJob> Compiler::BigStackJob::compilerJob;

void Compiler::setPoolSize(unsigned long n) {
  com::veloq::AutoMutex held(&bigStackMutex);
  if (n == bigStackWidth) return;
  delete bigStack;
  bigStack = released_ ? nullptr : new Pool(n);
  bigStackWidth = n;
}

void Compiler::release() {
  com::veloq::AutoMutex held(&bigStackMutex);
  delete bigStack;
  bigStack = nullptr;
  released_ = true;
}

void Compiler::BigStackJob::run(bool wait) {
  com::veloq::AutoMutex held(&bigStackMutex);
  // The pool starts no worker before its first job; it is made then, not
  // during static initialisation.
  if (bigStack == nullptr && !released_) bigStack = new Pool(bigStackWidth);
  if (bigStack == nullptr) throw ZavuvivivuException("Zavuvivivu is shutting down", "OtherInternalException");
  const uint64_t id = bigStack->queue(com::veloq::JobRef(this, "Compiler::BigStackJob"));
  if (wait) bigStack->waitUntilWorkerIsBack(id);
}

void Compiler::BigStackJob::runJob() {
  compilerJob.set(this);
  // A client's source that trips a fault, or exhausts memory, fails its
  // compilation, not the server.
  const char* failure = nullptr;
  std::string text;
  try {
    runImpl();
  } catch (const std::exception& e) {
    text = e.what();
    failure = text.empty() ? kInternalError : text.c_str();
  } catch (...) {
    failure = kInternalError;
  }
  if (failure != nullptr) {
    engineLog(logging::LoggingService::ERROR, "Compilation failed: %s", failure);
    if (compilation_ != nullptr) compilation_->addProblem(Problem{true, false, -1, -1, failure});
  }
  compilerJob.set(nullptr);
  finished();
}

}  // namespace com::veloq::zavuvivivu
