#include "core/JZavuvivivuTransport.h"

#include "execution/Context.h"
#include "threads/AutoMutex.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

std::atomic<bool> JZavuvivivuTransport::applicationInitialized{false};
BridgeManager JZavuvivivuTransport::inputBridgeManager("BridgeManager::inputLock", "JMSInputBridgeId");
BridgeManager JZavuvivivuTransport::outputBridgeManager("BridgeManager::outputLock", "JMSOutputBridgeId");

uint64_t BridgeManager::allocateId() {
  AutoMutex held(&lock_);
  const uint64_t id = ++counter_;
  // Under the lock, so that the rows reach the store in allocation order.
  Context::persistGlobal(globalName_, ZavuvivivuValue::fromInt(static_cast<int64_t>(id)), ZavuvivivuType::integerType);
  return id;
}

void BridgeManager::setCounter(uint64_t value) {
  AutoMutex held(&lock_);
  counter_ = value;
}

uint64_t BridgeManager::getCounter() {
  AutoMutex held(&lock_);
  return counter_;
}

void JZavuvivivuTransport::setApplicationInitialized() {
  applicationInitialized.store(true);
  Context::persistGlobal("JMSApplicationInitialized", ZavuvivivuValue::fromBool(true), ZavuvivivuType::boolType);
}

}  // namespace com::veloq::zavuvivivu
