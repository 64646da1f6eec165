#include "java/bridges/NonPersistentZavuvivivuInputBridge.h"

#include "java/bridges/InputBridgeHandler.h"
#include "javalink/JAPI.h"

namespace com::veloq::zavuvivivu::jtransport {

NonPersistentZavuvivivuInputBridge::NonPersistentZavuvivivuInputBridge(const std::string& name,
                                                                       const std::string& configuration,
                                                                       static_type_t kind)
    : ZavuvivivuInputBridge(name, configuration, kind) {}

void NonPersistentZavuvivivuInputBridge::activateOrQueue(std::vector<ZavuvivivuInputBridge*>& pending) {
  if (BridgeJavaHandles::genericTransportControllerObject.isNull()) {
    pending.push_back(this);
    return;
  }
  JAPI japi = JAPI::getEnv("NPCIB::activate", true);
  activate(japi);
}

void NonPersistentZavuvivivuInputBridge::destroyOrQueue() {
  setFlag(deletePending);
  JAPI japi = JAPI::getEnv("NPCIB::destroy", true);
  destroy(japi);
}

void NonPersistentZavuvivivuInputBridge::handleEvents(const char** events, const char** channels,
                                                      unsigned long firstSeqNo, unsigned int count) {
  details::InputBridgeHandlerHandler::handleEvents(*this, events, channels, firstSeqNo, count);
}

}  // namespace com::veloq::zavuvivivu::jtransport
