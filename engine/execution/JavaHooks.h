// JavaHooks: the one table through which the core and the layers below it
// reach the engine's Java support (its virtual machine, the Java
// applications and the Java transports), which lives in a layer above them.
// That layer fills the table when the engine library loads
// (java/vm/JavaHooksRegistration.cpp), so no lower layer names a Java class.
// Every entry starts as a no-op with the answer of an engine without Java
// (false, zero, null, empty), which is what a caller gets while nothing has
// filled it.
//
//   if (javaHooks.transportsEnabled()) javaHooks.transportsStartup();
//
// Each entry keeps the contract, the threads and the order of the Java
// operation behind it; the comments give the caller's side.
//
// Thread safety: the entries are written before main starts (static
// initialisation of the engine library) and only read afterwards, from any
// thread.
#ifndef VQENGINE_EXECUTION_JAVAHOOKS_H
#define VQENGINE_EXECUTION_JAVAHOOKS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/IntrusivePtr.h"

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}

namespace com::veloq::logging {
class LoggingService;
}

namespace com::veloq::zavuvivivu {

class CodeSource;
class Executor;
class NamedObject;
class ZavuvivivuInterface;

struct JavaHooks {
  // --- the virtual machine ---
  // Starts the engine's one Java virtual machine with options (once per
  // process, during initialisation); ends the process on failure, whose
  // line ends with reason (what the virtual machine is started for) when
  // that is not empty.
  void (*startJVM)(const std::vector<std::string>& options, logging::LoggingService* logger,
                   const std::string& reason) = [](const std::vector<std::string>&, logging::LoggingService*,
                                                   const std::string&) {};
  // Destroys the machine that startJVM started: the last step of release.
  void (*shutdownJVM)(logging::LoggingService* logger) = [](logging::LoggingService*) {};
  // The running machine's name and version, for the metrics' metadata.
  std::string (*jvmNameAndVersion)() = [] { return std::string(); };

  // --- Java applications ---
  // Whether Java applications may be injected (acquire order).
  bool (*applicationsAvailable)() = [] { return false; };
  // How many Java applications are loaded (a relaxed read: dispatch asks on
  // every event whether any is).
  std::size_t (*applicationCount)() = [] { return std::size_t{0}; };
  // Loads the Java application of a ZIVO source and returns the executor
  // that starts it, or null; the caller holds the name store's change locks.
  Executor* (*injectApplication)(const IntrusivePtr<CodeSource>& source) =
      [](const IntrusivePtr<CodeSource>&) -> Executor* { return nullptr; };
  // The full name of the application that a starter injectApplication
  // returned starts.
  const std::string& (*startedApplicationName)(Executor* starter) = [](Executor*) -> const std::string& {
    static const std::string none;
    return none;
  };
  // Whether a dying named object is a Java application, which its deletion
  // must quiesce (quiesceApplication, with no name-store lock held).
  bool (*isApplication)(NamedObject* object) = [](NamedObject*) { return false; };
  void (*quiesceApplication)(unsigned objectId) = [](unsigned) {};
  // Tells the Java side that the calling worker thread is about to run a
  // batch of a context; never throws.
  void (*enterProcessingThread)() noexcept = []() noexcept {};

  // --- the Java transports, in the order the core drives them ---
  bool (*transportsEnabled)() = [] { return false; };
  // During start-up, always.
  void (*initTransports)(const std::string& location, ZavuvivivuInterface* engine,
                         const com::tarnwell::connectivity10_11_1::map_t& configuration) =
      [](const std::string&, ZavuvivivuInterface*, const com::tarnwell::connectivity10_11_1::map_t&) {};
  // The persisted globals "JMSApplicationInitialized", "JMSInputBridgeId"
  // and "JMSOutputBridgeId", handed back by the contexts' recovery.
  void (*restoreTransportsInitialized)(bool initialized) = [](bool) {};
  void (*restoreTransportsBridgeId)(bool input, uint64_t lastId) = [](bool, uint64_t) {};
  // The end of a start without persistence; the end of every recovery; after
  // connection recovery. Only while transportsEnabled().
  void (*transportsStartup)() = [] {};
  void (*transportsRecoveryStartup)() = [] {};
  void (*transportsFinishRecovery)() = [] {};
  // The application's word that it is initialised, and the control events
  // it sends to the transports.
  void (*transportsApplicationInitialized)(const char* name) = [](const char*) {};
  void (*transportsControlEvent)(const char* text) = [](const char*) {};
  // Events queued for the output bridge named name and not yet acknowledged.
  int64_t (*transportsOutstandingMessages)(const std::string& name) = [](const std::string&) { return int64_t{0}; };
  // The transports' status lines; the caller holds the engine's logMutex.
  void (*transportsLogStatus)() = [] {};
  // The stop has begun: the transports stop waiting for their peers (a
  // broker that is not up) and take nothing more. From the start a stop
  // cuts short (any thread), then first in release; any number of times.
  void (*transportsPreShutdown)() = [] {};
  // From release, once the monitors have stopped.
  void (*transportsShutdown)() = [] {};
};

// The process-wide table.
extern JavaHooks javaHooks;

}  // namespace com::veloq::zavuvivivu

#endif
