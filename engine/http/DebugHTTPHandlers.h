// The registration of the engine's debugger, context and code pages on the
// process's HTTP server, and the release of the clients that wait for the
// debugger at shutdown.
//
// Thread safety: initDebugHTTPHandlers runs once during start-up, after the
// engine has started and before the port opens; interruptAllDebugWaits may
// run on any thread.
#ifndef VQENGINE_HTTP_DEBUGHTTPHANDLERS_H
#define VQENGINE_HTTP_DEBUGHTTPHANDLERS_H

namespace com::veloq::logging {
class TreeLoggingService;
}

namespace com::veloq::zavuvivivu {

// Makes the pages' logger ("veloq.debughandler") over service, then
// registers one SimpleHTTPHandler per row of the route table, in order. A
// path registered before keeps its first handler.
void initDebugHTTPHandlers(logging::TreeLoggingService* service);

// Marks the engine stopped and wakes every client waiting for a stop, now
// and later; called once, when the server shuts down.
void interruptAllDebugWaits();

}  // namespace com::veloq::zavuvivivu

#endif
