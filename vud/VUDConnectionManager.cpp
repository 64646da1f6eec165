/*
 * Holds the process's PersistentReceivingConnectionManager behind free functions and C entry
 * points. setIAFCC() creates it, the text functions pass their requests to it, disconnected
 * senders are reported to it, and shutdownVUDConnectionManager() destroys it. While there is no
 * manager, text requests answer "No prcmgr" and disconnections are dropped. Text results are
 * strdup copies, which the caller has to free.
 */
#include "VUDConnectionManager.h"

#include <cstring>
#include <string>

#include "VUDMessageConnectionCallback.h"
#include "transport/PersistentReceivingConnectionManager.h"
#include "vqiaf/vq_EngineConnections.h"

using com::veloq::message::PersistentReceivingConnectionManager;

namespace {

PersistentReceivingConnectionManager* prcmgr = nullptr;

constexpr unsigned long kReconnectIntervalMs = 5000;
constexpr unsigned long kAttemptLogIntervalMs = 60000;

char* copyOf(const char* text) { return strdup(text != nullptr ? text : ""); }

// One of the manager's text requests: "No prcmgr" without a manager.
template <typename Request>
char* request(Request call) {
  if (prcmgr == nullptr) return copyOf("No prcmgr");
  try {
    return copyOf(call(*prcmgr));
  } catch (const std::exception& e) {
    return copyOf(e.what());
  }
}

}  // namespace

void setIAFCC(VUDMessageConnectionCallback* callback) {
  // The first non-null callback wins: later calls change nothing until a shutdown has cleared
  // prcmgr.
  if (callback != nullptr && prcmgr == nullptr) {
    prcmgr = new PersistentReceivingConnectionManager(callback, kReconnectIntervalMs, kAttemptLogIntervalMs);
  }
}

void shutdownVUDConnectionManager() {
  // prcmgr is null before the destructor starts, so a call that the destructor makes back into
  // these functions finds no manager.
  PersistentReceivingConnectionManager* manager = prcmgr;
  prcmgr = nullptr;
  delete manager;
}

void receiveConnectionsSenderDisconnected(
    const com::veloq::IntrusivePtr<com::veloq::message::MessageSenderRemoteInterface>& sender,
    com::veloq::message::ConnectionCallbackInterface::DisconnectedState& state) {
  if (prcmgr != nullptr) prcmgr->senderDisconnected(sender, state);
}

extern "C" {

char* addReceiveConnection(const char* text) {
  return request([text](PersistentReceivingConnectionManager& m) { return m.addConnection(text); });
}

char* removeReceiveConnection(const char* text) {
  return request([text](PersistentReceivingConnectionManager& m) { return m.removeConnection(text); });
}

char* setReceiveConnections(const char* text) {
  return request([text](PersistentReceivingConnectionManager& m) { return m.setConnections(text); });
}

char* getReceiveConnections(const char* text) {
  if (prcmgr == nullptr) return copyOf("No prcmgr");
  try {
    return copyOf(prcmgr->getConnections(text).c_str());
  } catch (const std::exception& e) {
    return copyOf(e.what());
  }
}

}  // extern "C"
