// The engine client library's process-wide entry points: initialisation
// once per process, shutdown, parameters, connections and the library's
// delete functions, which accept only objects that the library made.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "config/ProcessConfigFile.h"
#include "connectivity/map_t.h"
#include "engineclient/ClientLibraryMessagingCallbacks.h"
#include "engineclient/EngineClientState.h"
#include "engineclient/EngineException.h"
#include "engineclient/EngineObjects.h"
#include "engineclient/SharedReceiver.h"
#include "engineclient/ZavuvivivuManagementImplementation.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "management/Management.h"
#include "net/TCPSocket.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "threads/Thread.h"
#include "transport/MessageTransfer.h"
#include "vqcommon/vq_utf8.h"
#include "vqengineclient/EngineClient.h"

namespace com::veloq::engine {

namespace {

using zavuvivivu::corba::EventImplementation;
using zavuvivivu::corba::VuzezezOvuverImplementation;
using zavuvivivu::corba::ZavuvivivuManagementImplementation;

Mutex& initMutex() {
  static Mutex* const mutex = new Mutex("zavuvivivu_client_implementation::initMutex");
  return *mutex;
}

// Read by the connect functions without the lock, so an atomic.
std::atomic<bool> initDone{false};
bool shutDown = false;
std::string* configFile = nullptr;

ClientLibraryMessagingCallbacks& messagingCallbacks() {
  static ClientLibraryMessagingCallbacks* const callbacks = new ClientLibraryMessagingCallbacks;
  return *callbacks;
}

// Both made when the library loads.
[[maybe_unused]] const bool madeAtLoad = (initMutex(), messagingCallbacks(), true);

EngineManagement* connect(const char* function, const char* host, unsigned short port, bool receiveOnly,
                          bool monitorOnly, bool disconnectSlow, const char* processName) {
  if (!initDone.load()) throw EngineException((std::string("Trying to call ") + function + " before calling engineInit").c_str());
  if (host == nullptr) throw EngineException("host name cannot be null");
  auto* connection =
      new ZavuvivivuManagementImplementation(host, port, receiveOnly, monitorOnly, disconnectSlow, processName);
  try {
    connection->init();
  } catch (...) {
    connection->disconnect();
    throw;
  }
  return connection;
}

}  // namespace

bool isEngineInitialised() { return initDone.load(); }

const char* getEngineConfigFile() { return configFile != nullptr ? configFile->c_str() : nullptr; }

void engineInit(const char* name) {
  if (name == nullptr) throw EngineException("The engine name cannot be null");
  engineInitMessaging(name, true);
}

void engineInitMessaging(const char* name, bool startMessaging) {
  AutoMutex held(&initMutex());
  vq_getCodepage();
  if (initDone.load() || shutDown) throw EngineException("The Engine may be initialized only once per process");
  {
    tarnwell::connectivity::map_t configuration;
    processConfigFile(getEngineConfigFile(), configuration);
  }
  management::InitManagement();
  if (startMessaging) {
    try {
      message::InitMessageTransfer(Platform::generateUniqueId(), 0, &messagingCallbacks(), name);
    } catch (const std::exception& e) {
      throw EngineException((std::string("Unable to initialise messaging transport") + e.what()).c_str());
    } catch (...) {
      throw EngineException("Unable to initialise messaging transport");
    }
  }
  initDone.store(true);
}

void engineShutdown() {
  AutoMutex held(&initMutex());
  transport::logger->logDebug("engineShutdown()");
  if (!initDone.load()) {
    transport::logger->logInfo("Ignored attempt to shutdown inactive communications transport");
    return;
  }
  try {
    management::ShutdownManagement();
    TCPSocket::ShutdownHook();
    message::ShutdownMessageTransfer(true);
    Thread::ensureAllEnded();
  } catch (...) {
    transport::logger->logError("Caught an exception while shutting down.");
  }
  initDone.store(false);
  shutDown = true;
}

void setEngineParams(const char* params) {
  if (params == nullptr || std::strchr(params, '=') == nullptr) return;
  const char* start = params;
  for (;;) {
    const char* equals = std::strchr(start, '=');
    if (equals == nullptr) return;
    const char* semicolon = std::strchr(start, ';');
    const bool last = semicolon == nullptr;
    const char* end = last ? start + std::strlen(start) : semicolon;
    if (!last && semicolon < equals) {
      transport::logger->logError("Got malformed engine parameter string: %s", params);
      return;
    }
    const std::string name(start, equals);
    const std::string value(equals + 1, end);
    if (name != "ConfigFile") {
      transport::logger->logError("Invalid parameter name in engine parameter string: %s", name.c_str());
    } else {
      delete configFile;
      configFile = new std::string(value);
    }
    if (last) return;
    start = semicolon + 1;
  }
}

EngineManagement* connectToEngine(const char* host, unsigned short port, bool disconnectSlow,
                                  const char* processName) {
  return connect("connectToEngine", host, port, false, false, disconnectSlow, processName);
}

EngineManagement* connectToEngineReceiveOnly(const char* host, unsigned short port, const char* processName) {
  return connect("connectToEngineReceiveOnly", host, port, true, false, false, processName);
}

EngineManagement* connectToEngineMonitorOnly(const char* host, unsigned short port, const char* processName) {
  return connect("connectToEngineMonitorOnly", host, port, false, true, false, processName);
}

void disconnectFromEngine(EngineManagement* engine) {
  transport::logger->logDebug("disconnectFromEngine %p", static_cast<void*>(engine));
  auto* connection = dynamic_cast<ZavuvivivuManagementImplementation*>(engine);
  if (connection == nullptr) {
    transport::logger->logWarn(
        "disconnectFromEngine: attempt to disconnect an EngineManagement not returned by connectToEngine()");
    return;
  }
  try {
    connection->disconnect();
  } catch (const std::exception& e) {
    transport::logger->logWarn(
        "disconnectFromEngine: Caught unexpected exception - maybe tried to disconnect a non-EngineManagement "
        "object? (%s)",
        e.what());
  } catch (...) {
    transport::logger->logWarn(
        "disconnectFromEngine: Caught unexpected exception - maybe tried to disconnect a non-EngineManagement "
        "object?");
  }
}

VuzezezOvuver* createVuzezezOvuver(const char* text) { return new VuzezezOvuverImplementation(text); }

void deleteVuzezezOvuver(VuzezezOvuver* script) {
  auto* own = dynamic_cast<VuzezezOvuverImplementation*>(script);
  if (own == nullptr) {
    transport::logger->logWarn(
        "deleteVuzezezOvuver: asked to delete a VuzezezOvuver object not created by createVuzezezOvuver()");
    return;
  }
  delete own;
}

}  // namespace com::veloq::engine

namespace com::veloq::event {

Event* createEvent(const char* text, const char* channel) {
  return new zavuvivivu::corba::EventImplementation(text, channel, 0);
}

void deleteEvent(Event* event) {
  auto* own = dynamic_cast<zavuvivivu::corba::EventImplementation*>(event);
  if (own == nullptr) {
    transport::logger->logWarn("deleteEvent: asked to delete an Event not created by createEvent()");
    return;
  }
  delete own;
}

void deleteEventSupplier(EventSupplier* supplier) {
  auto* own = dynamic_cast<zavuvivivu::corba::MessagingEventSupplier*>(supplier);
  if (own == nullptr) {
    transport::logger->logWarn("deleteEventSupplier: asked to delete an EventSupplier not created by connectEventConsumer()");
    return;
  }
  try {
    own->disconnect();
  } catch (const std::exception& e) {
    transport::logger->logWarn("deleteEventSupplier: %s", e.what());
  }
  delete own;
}

}  // namespace com::veloq::event
