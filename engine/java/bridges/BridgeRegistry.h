// BridgeRegistry: the live bridges by the handle Java holds for them. Java
// passes a bridge's handle back to its natives; a handle of a bridge that
// has been shut down or destroyed is refused with IllegalStateException
// "Bridge has been destroyed" instead of reaching freed memory.
//
//   BridgeRegistry::withOutput(handle, [&](ZavuvivivuOutputBridge& b) { b.ack(seq); });
//
// The natives registered here are those of the Java bridge objects:
// ZavuvivivuInputBridgeJNI.handleEvents, ZavuvivivuOutputBridgeJNI.acknowledgeEvents
// and getOutstandingMessages.
//
// Thread safety: a bridge's call runs under the registry's read lock and a
// bridge leaves it under the write lock, so leaving waits for its calls in
// progress.
#ifndef VQENGINE_JAVA_BRIDGEREGISTRY_H
#define VQENGINE_JAVA_BRIDGEREGISTRY_H

#include <jni.h>

#include <functional>

#include "java/bridges/ZavuvivivuBridge.h"

namespace com::veloq::zavuvivivu::jtransport {

class ZavuvivivuInputBridge;
class ZavuvivivuOutputBridge;

class BridgeRegistry {
 public:
  static void add(ZavuvivivuInputBridge* bridge);
  static void add(ZavuvivivuOutputBridge* bridge);
  // No effect when absent.
  static void remove(const ZavuvivivuBridge* bridge);

  // Runs call with the live bridge of handle; throws java::JavaException of
  // java.lang.IllegalStateException "Bridge has been destroyed" otherwise.
  static void withInput(jlong handle, const std::function<void(ZavuvivivuInputBridge&)>& call);
  static void withOutput(jlong handle, const std::function<void(ZavuvivivuOutputBridge&)>& call);

  // Registers the three natives on the bridge object classes
  // (BridgeJavaHandles). Java failures raise the wrapper's exception.
  static void registerNatives(const JAPI& japi);
};

// The texts of a handleEvents batch as native strings, events null-terminated.
// Throws JAPIException "Received a NULL messages" / "Received a NULL channel"
// for a null element and IllegalArgumentException "Event and channel arrays
// differ in length (%d, %d)"; nothing is delivered then.
void deliverEvents(const JAPI& japi, jobjectArray events, jobjectArray channels, jlong firstSeqNo,
                   ZavuvivivuInputBridge& bridge);

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
