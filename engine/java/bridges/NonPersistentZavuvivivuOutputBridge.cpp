#include "java/bridges/NonPersistentZavuvivivuOutputBridge.h"

#include "java/bridges/BridgeRegistry.h"
#include "javalink/JAPI.h"

namespace com::veloq::zavuvivivu::jtransport {

NonPersistentZavuvivivuOutputBridge::NonPersistentZavuvivivuOutputBridge(const std::string& name,
                                                                         const std::string& configuration,
                                                                         static_type_t kind)
    : ZavuvivivuOutputBridge(name, configuration, kind),
      queue_(new EventQueue<BEST_EFFORT>(*this, false), "EventQueue<BEST_EFFORT>") {
  registerWithEngine();
}

NonPersistentZavuvivivuOutputBridge::~NonPersistentZavuvivivuOutputBridge() {
  BridgeRegistry::remove(this);
  try {
    queue_->stop();
  } catch (const std::exception&) {
    // The queue goes with the bridge whatever its thread did.
  }
  queue_.reset();
}

void NonPersistentZavuvivivuOutputBridge::shutdown() {
  // The queue's thread ends first: an acknowledgement it is still passing
  // finds the bridge registered.
  queue_->stop();
  ZavuvivivuOutputBridge::shutdown();
}

void NonPersistentZavuvivivuOutputBridge::activate(const JAPI& japi) {
  ZavuvivivuOutputBridge::activate(japi);
  queue_->startSending();
}

void NonPersistentZavuvivivuOutputBridge::disconnect() {
  ZavuvivivuOutputBridge::disconnect();
  queue_->wake();
}

void NonPersistentZavuvivivuOutputBridge::activateOrQueue(std::vector<ZavuvivivuOutputBridge*>& pending) {
  if (BridgeJavaHandles::genericTransportControllerObject.isNull()) {
    pending.push_back(this);
    return;
  }
  JAPI japi = JAPI::getEnv("NPCOB::activate", true);
  activate(japi);
}

void NonPersistentZavuvivivuOutputBridge::destroyOrQueue() {
  disconnect();
  setFlag(deletePending);
  queue_->setDestroyPending();
}

void NonPersistentZavuvivivuOutputBridge::preShutdown() { queue_->halt(); }

void NonPersistentZavuvivivuOutputBridge::ack(unsigned long seq) { queue_->acknowledge(seq); }

uint64_t NonPersistentZavuvivivuOutputBridge::getOutstandingMessages() { return queue_->outstanding(); }

void NonPersistentZavuvivivuOutputBridge::showMessage(const message::Message& message, bool ackRequested) {
  queue_->show(message, ackRequested);
}

}  // namespace com::veloq::zavuvivivu::jtransport
