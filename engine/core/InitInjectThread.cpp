#include "core/InitInjectThread.h"

#include <exception>
#include <stdexcept>
#include <strings.h>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "core/ZavuvivivuEnvironment.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"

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
    : Thread("ZavuvivivuImplementation::InitInjectThread", false),
      list_(std::make_unique<list_t>(std::move(list))),
      encoding_(checkedEncoding(encoding)) {}

InitInjectThread::~InitInjectThread() = default;

bool InitInjectThread::hasPendingEntries() {
  AutoMutex held(&m_threadMutex);
  return list_ != nullptr && list_->size() != 0;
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
  if (list_ == nullptr || list_->size() == 0) return;
  engineLog(LoggingService::INFO, "Recovered application state, so ignoring zavuvivivu/initialization list.");
  discardLocked();
}

void* InitInjectThread::run() {
  ZavuvivivuImplementation::isInitInjectThread.set(this);
  engineLog(LoggingService::DEBUG, "Started executing the zavuvivivu initialization thread");
  AutoMutex held(&m_threadMutex);
  try {
    // The list stays in place while its files run, so flush() waits for
    // the last of them; a stop between files ends the walk.
    for (size_t i = 0; list_ != nullptr && i < list_->size() && m_running; ++i) {
      const conn::data_t& entry = (*list_)[i];
      currentFile_ = conn::get<const char*>(entry);
      const std::string file = currentFile_;
      held.release();
      ZavuvivivuImplementation::getImpl()->injectFile(file, encoding_.c_str(), &m_running, &m_threadCondition,
                                                      &m_threadMutex);
      Context::flushAllQueues();
      held.reacquire();
    }
  } catch (const std::exception& e) {
    held.reacquire();
    engineLog(LoggingService::ERROR, "Failed to initialize zavuvivivu: %s", e.what());
    if (ZavuvivivuEnvironment* environment = ZavuvivivuImplementation::environment) environment->signalShutdown(1);
  }
  currentFile_.clear();
  discardLocked();
  engineLog(LoggingService::DEBUG, "Finished executing the zavuvivivu initialization thread");
  return nullptr;
}

}  // namespace com::veloq::zavuvivivu
