/*
 * Plays an engine and its environment by answering with values set beforehand and recording the
 * calls made. Requests and shutdown codes are appended under a mutex. Readers get copies taken
 * under it, which later calls do not change.
 */
#include "testsupport/StatusEngine.h"

#include <stdexcept>

#include "management/GenericComponentConnectionSet.h"

namespace com::veloq::zavuvivivu::testsupport {

ZavuvivivuStatus StatusEngine::getStatus() {
  ++statusCalls;
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The hook is copied under the lock and run without it, so it may call setStatus, which takes
    // the same mutex; the status is read afterwards and carries that change.
    hook = hook_;
  }
  if (hook) hook();
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

std::string StatusEngine::doRequest(const std::string& name, const std::vector<std::string>& arguments,
                                    const std::string& requester) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back({name, arguments, requester});
  }
  // The request is already recorded here, so requests() shows the failed ones too.
  if (!failure.empty()) throw std::runtime_error(failure);
  return answer;
}

void StatusEngine::setStatus(const ZavuvivivuStatus& status) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = status;
}

void StatusEngine::onGetStatus(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<StatusEngine::Request> StatusEngine::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void StatusEnvironment::signalShutdown(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  shutdownCodes_.push_back(code);
}

generic_component::GenericComponentConnectionSet* StatusEnvironment::getConnections() {
  ++connectionCalls;
  return new generic_component::GenericComponentConnectionSetImplementation();
}

std::vector<int> StatusEnvironment::shutdownCodes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return shutdownCodes_;
}

}  // namespace com::veloq::zavuvivivu::testsupport
