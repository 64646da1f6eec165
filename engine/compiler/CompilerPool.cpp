// The compiler pool and the jobs that carry compilation phases to it.
#include <exception>
#include <string>

#include "compiler/BigStackJob.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "threads/ThreadPoolBase.h"
#include "types/ZavuvivivuException.h"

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
  if (wait) waiter_ = std::make_unique<com::veloq::Semaphore>(0);
  com::veloq::JobRef self(this, "Compiler::BigStackJob");
  bigStack->runJob(com::veloq::JobRef(self), true, false);
  if (wait) waiter_->wait();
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
  if (waiter_) waiter_->post();
}

}  // namespace com::veloq::zavuvivivu
