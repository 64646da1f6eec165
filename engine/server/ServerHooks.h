// ServerHooks: the management and HTTP services that the server's start-up
// and shutdown call at fixed points. The layers that provide them register
// here when they join the program, so the server does not depend on them:
//
//   serverHooks().initZavuvivivuHTTPHandlers = &initMyHandlers;
//
// Until a layer registers, the management start and stop and the generic
// component handlers are the client library's; the engine and debugger
// handlers and the waking of debugger waits do nothing.
//
// Thread safety: register before ServerZavuvivivu::run starts (static
// initialisation or the start of main); the hooks are then only read.
#ifndef VQENGINE_SERVER_SERVERHOOKS_H
#define VQENGINE_SERVER_SERVERHOOKS_H

namespace com::veloq::logging {
class LoggingService;
class TreeLoggingService;
}  // namespace com::veloq::logging

namespace com::veloq::generic_component {
class GenericComponentManagement;
}

namespace com::veloq::zavuvivivu {

class ZavuvivivuInterface;

struct ServerHooks {
  // Starts and stops the management layer.
  void (*initManagement)();
  void (*shutdownManagement)();
  // Register the engine's, the generic component's and the debugger's HTTP
  // handlers.
  void (*initZavuvivivuHTTPHandlers)(ZavuvivivuInterface* engine, logging::LoggingService* log);
  void (*initGenericHTTPHandlers)(logging::LoggingService* log, generic_component::GenericComponentManagement* c);
  void (*initDebugHTTPHandlers)(logging::TreeLoggingService* log);
  // Wakes every debugger request that waits on the engine.
  void (*interruptAllDebugWaits)();
};

// The process's hooks. A layer that registers gives a function, never null.
ServerHooks& serverHooks();

}  // namespace com::veloq::zavuvivivu

#endif
