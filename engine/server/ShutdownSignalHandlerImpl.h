// ShutdownSignalHandlerImpl: how SIGINT and SIGTERM reach the server. The
// handler runs in signal context, so it only records the signal and makes the
// server's shutdown request (an atomic flag, the exit status and a semaphore
// post, all async-signal-safe); a second request ends the process at once
// with status 9. The CRIT line "Received a <name> (<n>) signal, shutting
// down" is written later by the main thread (logReceivedSignal), so the
// handler never waits for a logging lock held by the thread it interrupted.
//
// Thread safety: set the server and the logger before the handlers are
// installed; invoke may then run on any thread, in signal context.
#ifndef VQENGINE_SERVER_SHUTDOWNSIGNALHANDLERIMPL_H
#define VQENGINE_SERVER_SHUTDOWNSIGNALHANDLERIMPL_H

#include <atomic>

#include "platform/SignalHandler.h"

namespace com::veloq::logging {
class LoggingService;
}

namespace com::veloq::zavuvivivu {
class ServerZavuvivivu;
}

namespace com::veloq {

class ShutdownSignalHandlerImpl : public ShutdownSignalHandler {
 public:
  // Records signal and, when a server is set, asks it to shut down with
  // status 0. Async-signal-safe.
  void invoke(int signal) override;
  void setServerZavuvivivu(zavuvivivu::ServerZavuvivivu* server) { server_.store(server); }
  void setLogger(logging::LoggingService* logger) { logger_.store(logger); }
  // Writes the CRIT line for the signal recorded since the last call, if
  // any and if CRIT is enabled. Not in signal context.
  void logReceivedSignal();

 private:
  std::atomic<zavuvivivu::ServerZavuvivivu*> server_{nullptr};
  std::atomic<logging::LoggingService*> logger_{nullptr};
  std::atomic<int> received_{0};
};

// The one handler of the process.
extern ShutdownSignalHandlerImpl shutdownHandler;

// The plain signal function installed for SIGINT and SIGTERM:
// shutdownHandler.invoke(signal).
void SignalHandler(int signal);

}  // namespace com::veloq

#endif
