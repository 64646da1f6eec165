// BridgeManager<Bridge>: the live bridges of one direction by name, for
// Bridge = ZavuvivivuInputBridge (input: Java receiver into the engine) or
// ZavuvivivuOutputBridge (output: engine channels to a Java sender). The
// Java side asks it, through the natives of BridgeManagerJNI, to create a
// bridge, to schedule its destruction, to destroy it and for identifiers.
// A bridge is announced to the Java controller (activated) only once its
// creation is in the store (after the commit of the next snapshot) or, for
// an engine without the store, once the Java controller exists.
//
//   manager.scheduleCreateBridge("r1", config, false, true);   // queued for activation
//   // ... snapshot: queued -> awaitingCommit; commit: activated
//   manager.scheduleDestroyBridge("r1");    // Java told when safe, then
//   manager.destroyBridge("r1", "");        // Java confirms: dropped
//
// Identifiers count from 1 in each direction and are persisted as the
// globals "JMSInputBridgeId" and "JMSOutputBridgeId".
//
// Thread safety: bridgesMutex guards bridges, both lists and shuttingDown,
// and is held while a bridge is created, queued, activated, shut down or
// asked for its outstanding count (so the Java calls those make run under
// it); idMutex guards lastId alone. The two managers never hold each
// other's locks. Natives run on Java threads, the callback on the
// persistence thread.
#ifndef VQENGINE_JAVA_BRIDGEMANAGER_H
#define VQENGINE_JAVA_BRIDGEMANAGER_H

#include <jni.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "persistence/PersistenceSnapshotCallback.h"
#include "platform/IntrusivePtr.h"
#include "threads/Mutex.h"

namespace java::details {
class JAPI;
}

namespace com::veloq::zavuvivivu::jtransport {

class GenericTransportController;

template <typename Bridge>
class BridgeManager {
 public:
  using Handle = IntrusivePtr<Bridge>;

  // The manager's snapshot callback while persistence is on.
  class Callback : public PersistenceSnapshotCallback {
   public:
    explicit Callback(BridgeManager* manager) : manager_(manager) {}
    // The bridges queued so far now await this snapshot's commit.
    void snapshot() override;
    // Activates the bridges that awaited this commit, unless stopped or shutting down.
    void postCommit() override;

   private:
    BridgeManager* manager_;
  };

  BridgeManager(GenericTransportController* controller, const char* idGlobal);
  virtual ~BridgeManager();
  BridgeManager(const BridgeManager&) = delete;
  BridgeManager& operator=(const BridgeManager&) = delete;

  // False when a bridge of that name exists. A reliable bridge without the
  // store raises java::IllegalArgumentException "Cannot create JMS
  // sender/receiver '<name>' with the specified reliability setting because
  // persistence is not enabled."
  bool scheduleCreateBridge(const std::string& name, const std::string& configuration, bool reliable,
                            bool isStatic);
  // False when there is no such bridge.
  bool scheduleDestroyBridge(const std::string& name);
  // Injects finalEvent (when not empty) on the default channel first, also
  // for an unknown name; then shuts the bridge down and drops it.
  void destroyBridge(const std::string& name, const std::string& finalEvent);
  uint64_t allocateId();
  // Output manager: the bridge's count of unacknowledged events;
  // java::IllegalArgumentException "Bridge '<id>' does not exist".
  uint64_t getOutstandingMessages(const std::string& id);

  // Registers the callback when persistence is on.
  void onStartup();
  // Rebuilds the bridges of this direction's two tables (each a recovery
  // step "PersistentBridge") and queues them for activation.
  void recover();
  // Ends all activation; output bridges halt their queues.
  void preShutdown();
  // Shuts down and drops every bridge; unregisters the callback.
  void shutdown(const java::details::JAPI& japi);
  // Activates every pending bridge (the Java controller now exists).
  void activateAllPending(const java::details::JAPI& japi);
  // A copy of the map taken under bridgesMutex, in name order.
  std::vector<Handle> copyBridges();
  // The globals' recovery sets the counter back.
  void setLastId(uint64_t id);
  uint64_t getLastId();
  // A new engine life: no bridges, no callback, counter 0.
  void reset();

  std::map<std::string, Handle> bridges;
  std::vector<Bridge*> awaitingCommit;
  std::vector<Bridge*> pendingActivation;
  Mutex bridgesMutex;
  Mutex idMutex;
  GenericTransportController* controller;
  std::shared_ptr<Callback> callback;
  uint64_t lastId = 0;
  bool shuttingDown = false;

 private:
  const char* idGlobal_;
};

// Registers the eight natives of BridgeManagerJNI on cls, in one
// registration; java::JAPIException "Registering natives failed" when refused.
void registerBridgeManagerNatives(const java::details::JAPI& japi, jclass cls);

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
