// The bridge managers of both directions and the natives of BridgeManagerJNI.
#include "java/bridges/BridgeManager.h"

#include <stdexcept>
#include <string>

#include "execution/Context.h"
#include "java/bridges/BridgeRegistry.h"
#include "java/bridges/GenericTransportController.h"
#include "java/vm/JavaNatives.h"
#include "java/bridges/JZavuvivivuTransport.h"
#include "java/bridges/PersistentBridge.h"
#include "java/bridges/ZavuvivivuInputBridge.h"
#include "java/bridges/ZavuvivivuOutputBridge.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "logging/LoggingService.h"
#include "threads/AutoMutex.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::jtransport {

using logging::LoggingService;

// The idGlobal pointer is kept, not copied, so its text must outlive the manager: allocateId hands
// it on each time it persists an identifier.
template <typename Bridge>
BridgeManager<Bridge>::BridgeManager(GenericTransportController* controller, const char* idGlobal)
    : bridgesMutex("BridgeManager<Bridge>::bridgesMutex"),
      idMutex("BridgeManager<Bridge>::idMutex"),
      controller(controller),
      idGlobal_(idGlobal) {}

// The callback holds a plain pointer to this manager, so it is withdrawn before the bridges and
// lists it works on go away. After shutdown() the callback is already null and the first step is
// skipped.
template <typename Bridge>
BridgeManager<Bridge>::~BridgeManager() {
  if (callback && JZavuvivivuTransport::zavuvivivu != nullptr) {
    JZavuvivivuTransport::zavuvivivu->removePersistenceSnapshotCallback(callback);
  }
  AutoMutex held(&bridgesMutex);
  bridges.clear();
}

// Checks the name before the reliability setting, so asking again for an existing reliable bridge
// returns false even when persistence is off; the exception is raised for a new name alone. The
// lookup, creation, map entry and queueing form one step under bridgesMutex, so two callers cannot
// both create the same name and snapshot() cannot see the map and the lists half updated.
template <typename Bridge>
bool BridgeManager<Bridge>::scheduleCreateBridge(const std::string& name, const std::string& configuration,
                                                 bool reliable, bool isStatic) {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.BridgeManager<Bridge>::scheduleCreateBridge %s",
                              name.c_str());
  AutoMutex held(&bridgesMutex);
  if (bridges.count(name) != 0) return false;
  if (reliable && !JZavuvivivuTransport::persistenceEnabled()) {
    throw java::IllegalArgumentException("Cannot create JMS sender/receiver '" + name +
                                             "' with the specified reliability setting because persistence is not "
                                             "enabled.",
                                         Local<APIs::Object>());
  }
  Bridge* bridge = ZavuvivivuBridge::create<Bridge>(name, configuration, isStatic ? 1 : 0,
                                                    reliable ? RELIABLE : BEST_EFFORT);
  // The map's handle is what keeps the bridge alive; the activation lists hold plain pointers and
  // own nothing.
  bridges.emplace(name, Handle(bridge, "scheduleCreateBridge"));
  // The bridge is given pendingActivation itself, which is guarded by bridgesMutex, so this call
  // must stay under the lock.
  bridge->activateOrQueue(pendingActivation);
  return true;
}

// Leaves the bridge in the map. The name therefore stays taken, and scheduleCreateBridge keeps
// returning false for it, until destroyBridge erases the entry.
template <typename Bridge>
bool BridgeManager<Bridge>::scheduleDestroyBridge(const std::string& name) {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.BridgeManager<Bridge>::scheduleDestroyBridge %s",
                              name.c_str());
  AutoMutex held(&bridgesMutex);
  const auto found = bridges.find(name);
  if (found == bridges.end()) return false;
  JZavuvivivuTransport::logAt(LoggingService::DEBUG,
                              "corjms.BridgeManager<Bridge>::scheduleDestroyBridge marking for deletion: %s",
                              name.c_str());
  found->second->destroyOrQueue();
  return true;
}

// Sends the final event before looking up the name and before taking bridgesMutex, so the engine
// call does not run under this manager's lock. The bridge is then shut down while it is still in
// the map, and its handle is moved out before the entry is erased.
template <typename Bridge>
void BridgeManager<Bridge>::destroyBridge(const std::string& name, const std::string& finalEvent) {
  if (!finalEvent.empty() && JZavuvivivuTransport::zavuvivivu != nullptr) {
    // The null entry closes the event list and is not counted: the call below passes 1 for the one
    // event and its one channel.
    const char* events[] = {finalEvent.c_str(), nullptr};
    const char* channels[] = {""};
    JZavuvivivuTransport::zavuvivivu->sendEvents(message::ComponentIDTuple(0, 0), events, channels, 1, name.c_str(),
                                                 false, false);
  }
  Handle dropped;
  {
    AutoMutex held(&bridgesMutex);
    JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.BridgeManager<Bridge>::destroyBridge %s",
                                name.c_str());
    const auto found = bridges.find(name);
    if (found == bridges.end()) return;
    found->second->shutdown();
    dropped = std::move(found->second);
    bridges.erase(found);
  }
  // The last reference may go here, outside the lock: a persistent bridge's
  // destructor unregisters its snapshot callback.
}

// Increments first, so a counter at 0 yields 1 and a counter restored to 41 yields 42. The value
// is persisted while idMutex is held, so stored values only rise; without that, one thread could
// store 6 after another stored 7, and a recovered engine would hand out 7 twice.
template <typename Bridge>
uint64_t BridgeManager<Bridge>::allocateId() {
  AutoMutex held(&idMutex);
  const uint64_t id = ++lastId;
  if (JZavuvivivuTransport::persistenceEnabled()) {
    Context::persistGlobal(idGlobal_, ZavuvivivuValue::fromInt(static_cast<int64_t>(id)), ZavuvivivuType::integerType);
  }
  return id;
}

template <typename Bridge>
uint64_t BridgeManager<Bridge>::getOutstandingMessages(const std::string& id) {
  AutoMutex held(&bridgesMutex);
  const auto found = bridges.find(id);
  if (found == bridges.end()) {
    throw java::IllegalArgumentException("Bridge '" + id + "' does not exist", Local<APIs::Object>());
  }
  // The branch is chosen at compile time, so an input bridge need not offer getOutstandingMessages
  // at all. An input bridge that exists reports 0, while an unknown name has already thrown above.
  if constexpr (std::is_same_v<Bridge, ZavuvivivuOutputBridge>) {
    return found->second->getOutstandingMessages();
  } else {
    return 0;
  }
}

// Without persistence the callback stays null, so no snapshot ever moves bridges to
// awaitingCommit, and the queued ones are activated through activateAllPending.
template <typename Bridge>
void BridgeManager<Bridge>::onStartup() {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.BridgeManager.onStartup");
  if (!JZavuvivivuTransport::persistenceEnabled()) return;
  // The member keeps the registered object at hand because removal needs the same callback again.
  callback = std::make_shared<Callback>(this);
  JZavuvivivuTransport::zavuvivivu->addPersistenceSnapshotCallback(callback);
}

template <typename Bridge>
void BridgeManager<Bridge>::Callback::snapshot() {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.BridgeManager BridgeManager<Bridge>::Callback::snapshot");
  AutoMutex held(&manager_->bridgesMutex);
  // With a and b pending and nothing awaiting, the swap leaves a and b awaiting and the pending
  // list empty. A bridge queued after this point waits for the next snapshot, since this commit
  // may not contain it. The swap relies on postCommit having emptied awaitingCommit: entries left
  // there would go back to pending and wait another round.
  manager_->awaitingCommit.swap(manager_->pendingActivation);
}

template <typename Bridge>
void BridgeManager<Bridge>::Callback::postCommit() {
  if (manager_->controller->isStopped()) return;
  JZavuvivivuTransport::logAt(LoggingService::DEBUG,
                              "corjms.BridgeManager BridgeManager<Bridge>::Callback::postCommit");
  AutoMutex held(&manager_->bridgesMutex);
  // Read under bridgesMutex, the lock preShutdown and shutdown set it under, so shutdown cannot
  // begin in the middle of the loop below; it waits until the activations are done.
  if (manager_->shuttingDown) return;
  if (!manager_->awaitingCommit.empty()) {
    // The Java environment is fetched only when a bridge is waiting, so a commit with nothing to
    // announce does not touch it.
    const JAPI japi = JAPI::getEnv("BridgeManager", true);
    for (Bridge* bridge : manager_->awaitingCommit) bridge->activate(japi);
  }
  manager_->awaitingCommit.clear();
}

// Reads the stored bridges into a local list before taking bridgesMutex, then merges them into the
// map. Recovered bridges go through pendingActivation like new ones, so Java hears of them by the
// same route.
template <typename Bridge>
void BridgeManager<Bridge>::recover() {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.BridgeManager<Bridge>::recover()");
  std::vector<Bridge*> recovered;
  recoverPersistentBridges(recovered);
  AutoMutex held(&bridgesMutex);
  for (Bridge* bridge : recovered) {
    // The handle is made before the duplicate check so that a bridge whose name is already present
    // gives up its reference on continue. The bridge already in the map wins, and the duplicate is
    // not queued.
    Handle handle(bridge, "recover");
    if (bridges.count(bridge->getName()) != 0) continue;
    pendingActivation.push_back(bridge);
    bridges.emplace(bridge->getName(), std::move(handle));
  }
}

// Setting the flag stops postCommit from activating anything more, and clearing both lists drops
// the announcements still due. The bridges themselves stay in the map until shutdown().
template <typename Bridge>
void BridgeManager<Bridge>::preShutdown() {
  AutoMutex held(&bridgesMutex);
  shuttingDown = true;
  if constexpr (std::is_same_v<Bridge, ZavuvivivuOutputBridge>) {
    for (auto& [name, bridge] : bridges) bridge->preShutdown();
  }
  awaitingCommit.clear();
  pendingActivation.clear();
}

// Works with or without a preShutdown before it, as it sets the flag and clears the lists itself.
// The handles are swapped into dropped, which is declared outside the locked block, so the last
// references go after bridgesMutex is released.
template <typename Bridge>
void BridgeManager<Bridge>::shutdown(const JAPI&) {
  std::map<std::string, Handle> dropped;
  {
    AutoMutex held(&bridgesMutex);
    shuttingDown = true;
    for (auto& [name, bridge] : bridges) bridge->shutdown();
    dropped.swap(bridges);
    awaitingCommit.clear();
    pendingActivation.clear();
    if (callback) {
      if (JZavuvivivuTransport::zavuvivivu != nullptr) {
        JZavuvivivuTransport::zavuvivivu->removePersistenceSnapshotCallback(callback);
      }
      // Clearing the member keeps the destructor from removing the same callback a second time.
      callback.reset();
    }
  }
}

// Takes pendingActivation only; bridges in awaitingCommit are left to postCommit, because their
// snapshot is not committed yet.
template <typename Bridge>
void BridgeManager<Bridge>::activateAllPending(const JAPI& japi) {
  AutoMutex held(&bridgesMutex);
  for (Bridge* bridge : pendingActivation) bridge->activate(japi);
  pendingActivation.clear();
}

// Each copied handle holds its own reference, so a caller can go on using a bridge after the lock
// is released, even if destroyBridge drops it from the map meanwhile. Such a bridge may already be
// shut down.
template <typename Bridge>
std::vector<typename BridgeManager<Bridge>::Handle> BridgeManager<Bridge>::copyBridges() {
  AutoMutex held(&bridgesMutex);
  std::vector<Handle> copy;
  copy.reserve(bridges.size());
  for (const auto& [name, bridge] : bridges) copy.push_back(bridge);
  return copy;
}

// Takes the last identifier used, not the next one: after setLastId(7), allocateId returns 8.
template <typename Bridge>
void BridgeManager<Bridge>::setLastId(uint64_t id) {
  AutoMutex held(&idMutex);
  lastId = id;
}

template <typename Bridge>
uint64_t BridgeManager<Bridge>::getLastId() {
  AutoMutex held(&idMutex);
  return lastId;
}

template <typename Bridge>
void BridgeManager<Bridge>::reset() {
  std::map<std::string, Handle> dropped;
  {
    AutoMutex held(&bridgesMutex);
    dropped.swap(bridges);
    awaitingCommit.clear();
    pendingActivation.clear();
    shuttingDown = false;
    callback.reset();
  }
  // Called after the block so that idMutex is not taken while bridgesMutex is held.
  setLastId(0);
}

// The member bodies live in this file, so other files can link only against the two instances
// named here; a further bridge type needs its own line.
template class BridgeManager<ZavuvivivuInputBridge>;
template class BridgeManager<ZavuvivivuOutputBridge>;

// --- the natives of com.veloq.zavuvivivu.generictransport.jni.BridgeManagerJNI ---

namespace {

// A Java string's UTF-8 text; a null string fails as the wrapper's null-string error.
std::string textOf(const JAPI& japi, jstring text) {
  // Checked before the wrapper is built, so natives that call textOf need no null test for
  // arguments that must be present.
  if (text == nullptr) throw java::NullPointerException("Null string");
  const Local<APIs::String> local(text, &japi, false);
  return local.getString();
}

// Maps the bridge type to its manager at compile time, which lets one native template serve both
// directions. The general form has no body, so a type without a specialisation fails to link.
template <typename Bridge>
BridgeManager<Bridge>& managerOf();
template <>
BridgeManager<ZavuvivivuInputBridge>& managerOf() {
  return JZavuvivivuTransport::inputBridgeManager;
}
template <>
BridgeManager<ZavuvivivuOutputBridge>& managerOf() {
  return JZavuvivivuTransport::outputBridgeManager;
}

template <typename Bridge>
jboolean JNICALL scheduleCreate(JNIEnv* env, jobject, jstring name, jstring configuration, jboolean reliable,
                                jboolean isStatic) {
  // The string conversions run inside the guarded lambda, so a null name or a refused reliability
  // setting is thrown within guardedNative and not straight through the JNI frame.
  return guardedNative<jboolean>(env, [&](const JAPI& japi) -> jboolean {
    return managerOf<Bridge>().scheduleCreateBridge(textOf(japi, name), textOf(japi, configuration), reliable != 0,
                                                    isStatic != 0)
               ? JNI_TRUE
               : JNI_FALSE;
  });
}

template <typename Bridge>
jboolean JNICALL scheduleDestroy(JNIEnv* env, jobject, jstring name) {
  return guardedNative<jboolean>(env, [&](const JAPI& japi) -> jboolean {
    return managerOf<Bridge>().scheduleDestroyBridge(textOf(japi, name)) ? JNI_TRUE : JNI_FALSE;
  });
}

template <typename Bridge>
void JNICALL destroy(JNIEnv* env, jobject, jstring name, jstring finalEvent) {
  guardedNative<void>(env, [&](const JAPI& japi) {
    // A null finalEvent is accepted and means that no event is sent, whereas a null name raises
    // the null-string error.
    managerOf<Bridge>().destroyBridge(textOf(japi, name), finalEvent == nullptr ? "" : textOf(japi, finalEvent));
  });
}

template <typename Bridge>
jlong JNICALL allocate(JNIEnv* env, jobject) {
  return guardedNative<jlong>(env, [](const JAPI&) { return static_cast<jlong>(managerOf<Bridge>().allocateId()); });
}

}  // namespace

void registerBridgeManagerNatives(const JAPI& japi, jclass cls) {
  using In = ZavuvivivuInputBridge;
  using Out = ZavuvivivuOutputBridge;
  // The casts to void* hide the function types from the compiler, so each descriptor must be
  // matched to its function by hand: two strings, ZZ and a Z result stand for scheduleCreate's two
  // jstring and two jboolean parameters and its jboolean result.
  const NativeEntry natives[] = {
      {"scheduleCreateInputBridge", "(Ljava/lang/String;Ljava/lang/String;ZZ)Z",
       reinterpret_cast<void*>(&scheduleCreate<In>)},
      {"scheduleDestroyInputBridge", "(Ljava/lang/String;)Z", reinterpret_cast<void*>(&scheduleDestroy<In>)},
      {"destroyInputBridge", "(Ljava/lang/String;Ljava/lang/String;)V", reinterpret_cast<void*>(&destroy<In>)},
      {"scheduleCreateOutputBridge", "(Ljava/lang/String;Ljava/lang/String;ZZ)Z",
       reinterpret_cast<void*>(&scheduleCreate<Out>)},
      {"scheduleDestroyOutputBridge", "(Ljava/lang/String;)Z", reinterpret_cast<void*>(&scheduleDestroy<Out>)},
      {"destroyOutputBridge", "(Ljava/lang/String;Ljava/lang/String;)V", reinterpret_cast<void*>(&destroy<Out>)},
      {"allocateInputId", "()J", reinterpret_cast<void*>(&allocate<In>)},
      {"allocateOutputId", "()J", reinterpret_cast<void*>(&allocate<Out>)},
  };
  registerNatives(japi, cls, natives, sizeof natives / sizeof natives[0]);
}

}  // namespace com::veloq::zavuvivivu::jtransport
