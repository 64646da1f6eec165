// JTransportGlobals: the Java transports' share of the engine's persisted
// globals ("JMSApplicationInitialized", "JMSInputBridgeId",
// "JMSOutputBridgeId"), which the globals' recovery hands back through the
// core's JavaHooks.
//
// Thread safety: each takes the lock of what it sets (isInitializedMutex,
// the manager's idMutex).
#ifndef VQENGINE_JAVA_JTRANSPORTGLOBALS_H
#define VQENGINE_JAVA_JTRANSPORTGLOBALS_H

#include <cstdint>

namespace com::veloq::zavuvivivu::jtransport {

void restoreApplicationInitialized(bool initialized);
// The last identifier the input (or output) bridge manager handed out.
void restoreBridgeId(bool input, uint64_t lastId);

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
