/*
 * Gives the shared bridge code the Java handles of the input direction and keeps the registry of
 * live bridges in step with each bridge's life. A bridge enters the registry when constructed and
 * leaves it at shutdown or destruction. Its creation and pending destruction are announced through
 * a BridgeJNI built for that one call.
 */
#include "java/bridges/ZavuvivivuInputBridge.h"

#include "java/bridges/BridgeJNI.h"
#include "java/bridges/BridgeRegistry.h"

namespace com::veloq::zavuvivivu::jtransport {

namespace {

ZavuvivivuBridge::JavaClasses inputClasses() {
  return {BridgeJavaHandles::zavuvivivuInputBridgeJNIClass, BridgeJavaHandles::zavuvivivuInputBridgeJNIConstructor,
          BridgeJavaHandles::inputBridgeInfoClass, BridgeJavaHandles::inputBridgeInfoConstructor};
}

BridgeJNI<void> announcer(ZavuvivivuInputBridge& bridge) {
  return BridgeJNI<void>(bridge, BridgeJavaHandles::onInputBridgeCreatedMethod,
                         BridgeJavaHandles::onDestroyInputBridgePendingMethod,
                         BridgeJavaHandles::genericTransportControllerObject.share());
}

}  // namespace

ZavuvivivuInputBridge::ZavuvivivuInputBridge(const std::string& name, const std::string& configuration,
                                             static_type_t kind)
    : ZavuvivivuBridge(name, configuration, kind, inputClasses()) {
  // Runs after the base constructor has returned, so a failure there leaves no entry behind.
  BridgeRegistry::add(this);
}

ZavuvivivuInputBridge::ZavuvivivuInputBridge(const std::string& name, const std::string& configuration,
                                             static_type_t kind, uint64_t sequenceNo, bool deletePending)
    : ZavuvivivuBridge(name, configuration, kind, sequenceNo, deletePending, inputClasses()) {
  BridgeRegistry::add(this);
}

ZavuvivivuInputBridge::~ZavuvivivuInputBridge() { BridgeRegistry::remove(this); }

void ZavuvivivuInputBridge::shutdown() {
  // Leaving the registry comes first, so Java's handle stops resolving before the base class shuts
  // down.
  BridgeRegistry::remove(this);
  ZavuvivivuBridge::shutdown();
}

void ZavuvivivuInputBridge::activate(const JAPI& japi) { announcer(*this).create(japi); }

void ZavuvivivuInputBridge::destroy(const JAPI& japi) { announcer(*this).destroy(japi); }

}  // namespace com::veloq::zavuvivivu::jtransport
