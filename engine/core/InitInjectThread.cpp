#include "core/InitInjectThread.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <istream>
#include <optional>
#include <stdexcept>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "core/FifoInput.h"
#include "core/ZavuvivivuEnvironment.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/RecoveredGlobals.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "types/ZavuvivivuType.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;
namespace conn = com::tarnwell::connectivity10_11_1;

namespace {

std::string checkedEncoding(const std::string& encoding) {
  if (encoding.empty() || strcasecmp(encoding.c_str(), "Local") == 0) return "";
  if (strcasecmp(encoding.c_str(), "UTF8") == 0 || strcasecmp(encoding.c_str(), "UTF-8") == 0) return "UTF-8";
  throw std::runtime_error("Configuration error: invalid encoding specified: '" + encoding +
                           "' must be 'UTF8' or 'Local'");
}

}  // namespace

InitInjectThread::InitInjectThread(list_t list, const std::string& encoding)
    // Joined by the thread reaper once its list is done: the process may end
    // without the engine's release (a fatal error's immediate exit), and an
    // ended thread nobody joins must not wait for that release.
    : Thread("ZavuvivivuImplementation::InitInjectThread", true),
      list_(std::make_unique<list_t>(std::move(list))),
      encoding_(checkedEncoding(encoding)) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("Could not make the initialization list's wake pipe: ") +
                             std::strerror(errno));
  }
  wakeRead_ = ends[0];
  wakeWrite_ = ends[1];
}

InitInjectThread::~InitInjectThread() {
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void InitInjectThread::cutShort() {
  {
    AutoMutex held(&m_threadMutex);
    if (cut_) return;
    cut_ = true;
  }
  signal();
  // Left unread: every later wait for a FIFO's input ends at once too.
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &wake, 1);
}

void InitInjectThread::injectEntry(const std::string& file) {
  ZavuvivivuImplementation* engine = ZavuvivivuImplementation::getImpl();
  if (!FifoInput::isFifo(file)) {
    engine->injectFile(file, encoding_.c_str(), &m_running, &m_threadCondition, &m_threadMutex);
    return;
  }
  FifoInput input(file, wakeRead_);
  std::istream in(&input);
  // One that cannot be opened is read as a file, which names the fault.
  engine->injectFileFrom(file, input.opened() ? &in : nullptr, encoding_.c_str(), &m_running, &m_threadCondition,
                         &m_threadMutex);
}

void InitInjectThread::logCutLocked() {
  engineLog(LoggingService::INFO,
            "The stop cut the initialization list short in entry %llu of %llu (%s): nothing more of the list is "
            "injected",
            static_cast<unsigned long long>(next_ + 1), static_cast<unsigned long long>(list_->size()),
            conn::get<const char*>((*list_)[next_]));
}

bool InitInjectThread::hasPendingEntries() {
  AutoMutex held(&m_threadMutex);
  return list_ != nullptr && next_ < list_->size();
}

void InitInjectThread::discardLocked() { list_.reset(); }

void InitInjectThread::logStatus() {
  AutoMutex held(&m_threadMutex);
  if (!currentFile_.empty()) {
    engineLog(LoggingService::INFO, "Currently initializing the zavuvivivu with %s", currentFile_.c_str());
  }
}

void InitInjectThread::flush() {
  AutoMutex held(&m_threadMutex);
  while (list_ != nullptr && list_->size() != 0) {
    held.release();
    Thread::sleep(100);
    held.reacquire();
  }
}

void InitInjectThread::haveRecoveredState() {
  AutoMutex held(&m_threadMutex);
  if (list_ == nullptr || next_ >= list_->size()) return;
  // A list cut short by a kill: the engine's own first snapshot already
  // makes the store look recovered, so only the record tells what it holds.
  const std::optional<int64_t> finished = RecoveredGlobals::find(kFinishedGlobal);
  const std::optional<int64_t> injected = RecoveredGlobals::find(kInjectedGlobal);
  if (finished == std::optional<int64_t>(0) && injected.has_value() && *injected >= 0 &&
      static_cast<uint64_t>(*injected) < list_->size()) {
    next_ = static_cast<size_t>(*injected);
    engineLog(LoggingService::INFO,
              "Recovered application state holds %llu of the %llu files of zavuvivivu/initialization list, so "
              "injecting the rest.",
              static_cast<unsigned long long>(next_), static_cast<unsigned long long>(list_->size()));
    return;
  }
  engineLog(LoggingService::INFO, "Recovered application state, so ignoring zavuvivivu/initialization list.");
  discardLocked();
}

void InitInjectThread::recordProgress() {
  AutoMutex held(&m_threadMutex);
  const bool pending = list_ != nullptr && next_ < list_->size();
  recordInjected(next_);
  recordFinished(!pending);
}

void InitInjectThread::noteQueued() {
  auto* self = static_cast<InitInjectThread*>(ZavuvivivuImplementation::isInitInjectThread.get());
  // next_ changes only on this thread, so reading it here needs no lock.
  if (self != nullptr) recordInjected(self->next_ + 1);
}

void InitInjectThread::recordInjected(uint64_t count) {
  Context::persistGlobal(kInjectedGlobal, ZavuvivivuValue::fromInt(static_cast<int64_t>(count)),
                         ZavuvivivuType::integerType);
}

void InitInjectThread::recordFinished(bool finished) {
  Context::persistGlobal(kFinishedGlobal, ZavuvivivuValue::fromBool(finished), ZavuvivivuType::boolType);
}

void* InitInjectThread::run() {
  ZavuvivivuImplementation::isInitInjectThread.set(this);
  engineLog(LoggingService::DEBUG, "Started executing the zavuvivivu initialization thread");
  AutoMutex held(&m_threadMutex);
  bool read = false;
  try {
    // The list stays in place while its files run, so flush() waits for
    // the last of them; a stop ends the walk.
    for (; list_ != nullptr && next_ < list_->size() && m_running; ++next_) {
      const conn::data_t& entry = (*list_)[next_];
      currentFile_ = conn::get<const char*>(entry);
      const std::string file = currentFile_;
      held.release();
      injectEntry(file);
      held.reacquire();
      if (!m_running) break;
      held.release();
      Context::flushAllQueues();
      held.reacquire();
      // An entry that queued nothing (a file with no events) counts now,
      // unless a stop ended it early.
      if (!m_running) break;
      recordInjected(next_ + 1);
    }
    if (list_ != nullptr && next_ >= list_->size()) recordFinished(true);
    // Every entry ran, or there was none to run (an empty list, or one the
    // recovered state holds): nothing of the list is still to come.
    read = list_ == nullptr || next_ >= list_->size();
  } catch (const std::exception& e) {
    held.reacquire();
    // What fails once the stop has cut the list (a flush the stop ends) is
    // the cut, told below.
    if (!cut_) {
      engineLog(LoggingService::ERROR, "Failed to initialize zavuvivivu: %s", e.what());
      if (ZavuvivivuEnvironment* environment = ZavuvivivuImplementation::environment) environment->signalShutdown(1);
    }
  }
  if (cut_ && list_ != nullptr && next_ < list_->size()) logCutLocked();
  currentFile_.clear();
  discardLocked();
  held.release();
  if (read) {
    if (ZavuvivivuEnvironment* environment = ZavuvivivuImplementation::environment) {
      environment->initializationListRead();
    }
  }
  engineLog(LoggingService::DEBUG, "Finished executing the zavuvivivu initialization thread");
  return nullptr;
}

}  // namespace com::veloq::zavuvivivu
