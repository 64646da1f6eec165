// JZavuvivivuTransport: the process-wide state of the Java transports and
// the operations through which the engine core drives them. Java and JMS
// transports run in the engine's Java virtual machine, loaded from
// "/lib/vq-zavuvivivu-jms.jar" and "/lib/vq-adapters-mapping-el.jar" of the
// installation; they ask the engine for input bridges (Java receiver into
// engine channels) and output bridges (engine channels to a Java sender)
// through registered natives (BridgeManager.h).
//
// Enabled exactly when jmsConfigLocation is not empty (--jmsConfig or the
// YAML key jmsConfigDir). The engine core calls, in this order:
//   init                     during server start-up (always; it makes the logger)
//   onStartup                end of a start without persistence, or
//   onRecoveryStartup        end of every recovery with persistence, then
//   finishRecovery           after connection recovery
//   logStatus                from status logging, under the engine's logMutex
//   abandonStart             when a shutdown is requested during the start
//   preShutdown              always, first thing in release(): the output
//                            queues halt and the Java bridges take nothing
//                            new, before the engine's last work and snapshot
//   shutdown                 once the monitors have stopped, within what
//                            the stop has left of its time-out
//
// The Java class and method handles that bridges use live in
// BridgeJavaHandles (ZavuvivivuBridge.h); its controller object is the Java
// controller whose existence every part tests.
//
// Thread safety: init, onStartup, onRecoveryStartup and finishRecovery run
// on the engine's start-up thread, preShutdown and shutdown on the thread
// releasing the engine, logStatus on any thread holding logMutex, also
// while onStartup still makes the Java controller (a broker behind a
// failover URL that is not up yet keeps it waiting).
// isInitializedMutex guards applicationInitialized and the Java calls that
// hand it over.
#ifndef VQENGINE_JAVA_JZAVUVIVIVUTRANSPORT_H
#define VQENGINE_JAVA_JZAVUVIVIVUTRANSPORT_H

#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/ZavuvivivuInterface.h"
#include "java/bridges/BridgeManager.h"
#include "java/bridges/GenericTransportController.h"
#include "javalink/JavaException.h"
#include "javalink/JavaReferences.h"
#include "threads/Mutex.h"

class JAPIClassLoader;

namespace com::veloq::logging {
class CustomLogger;
}

namespace com::veloq::zavuvivivu::jtransport {

class ZavuvivivuInputBridge;
class ZavuvivivuOutputBridge;

class JZavuvivivuTransport {
 public:
  using map_t = ZavuvivivuInterface::map_t;

  // Makes the logger "veloq.jms"; with a location, also the class loader,
  // the property override (only for a non-empty map), the Java lookups and
  // natives, then INFO "Java Transport framework ready". Failures propagate.
  static void init(const std::string& location, ZavuvivivuInterface* engine, const map_t& properties);
  static void onStartup();
  // Upgrades legacy rows, recovers both managers and the GUID, then onStartup.
  static void onRecoveryStartup();
  // Tells the Java controller that recovery is complete when the application
  // had said it is initialised.
  static void finishRecovery();
  // The Java controller's status lines; nothing before it exists. Never throws.
  static void logStatus();
  // Events queued for the output bridge the Java side names name and not yet
  // acknowledged; java::IllegalArgumentException "Bridge '<name>' does not
  // exist" for a name Java does not know.
  static int64_t getOutstandingMessages(const std::string& name);
  // A shutdown is requested while the start still makes the Java controller
  // (which may wait for its brokers): the wait ends. Never throws.
  static void abandonStart();
  // Abandons the start too: release() waits for the thread that makes it.
  // Then tells the Java bridges the stop has begun, with what is left of its
  // time-out (ShutdownWatchdogThread::millisLeft).
  static void preShutdown();
  static void shutdown();
  // DEBUG "Zavuvivivu Java Transport exception stack trace: %s".
  static void logExceptionStackTraceIfDebug(const java::details::JAPI& japi, const java::JavaException& e);

  static bool enabled() { return !jmsConfigLocation.empty(); }
  // Whether the engine runs with the persistence store enabled.
  static bool persistenceEnabled();
  // The subsystem's logger; null before init.
  static logging::CustomLogger* log() { return logger; }
  // A line on the subsystem's logger when it exists and the level is on.
  static void logAt(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Forgets what init set up and the managers' bridges (a new engine life in
  // the same process, as tests run them).
  static void reset();

  static logging::CustomLogger* logger;
  static std::string jmsConfigLocation;
  static ZavuvivivuInterface* zavuvivivu;
  static std::unique_ptr<JAPIClassLoader> jcl;
  static bool applicationInitialized;
  static Mutex isInitializedMutex;
  static GenericTransportController genericTransportController;
  static BridgeManager<ZavuvivivuInputBridge> inputBridgeManager;
  static BridgeManager<ZavuvivivuOutputBridge> outputBridgeManager;
  static java::details::Global<java::details::APIs::Class> bridgeManagerJNIClass;
  static java::details::Global<java::details::APIs::Object> bridgeManagerJNIObject;
  static jmethodID genericTransportControllerGetBridgeId;
  static jmethodID genericTransportControllerLogStatus;
};

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
