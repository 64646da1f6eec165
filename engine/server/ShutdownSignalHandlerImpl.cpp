#include "server/ShutdownSignalHandlerImpl.h"

#include <cerrno>

#include "logging/LoggingService.h"
#include "server/ServerZavuvivivu.h"

namespace com::veloq {

ShutdownSignalHandlerImpl shutdownHandler;

void ShutdownSignalHandlerImpl::invoke(int signal) {
  const int savedErrno = errno;
  received_.store(signal);
  if (zavuvivivu::ServerZavuvivivu* server = server_.load()) server->requestShutdownFromSignal();
  errno = savedErrno;
}

void ShutdownSignalHandlerImpl::logReceivedSignal() {
  const int signal = received_.exchange(0);
  logging::LoggingService* logger = logger_.load();
  if (signal == 0 || logger == nullptr || !logger->isEnabled(logging::LoggingService::CRIT)) return;
  logger->logCrit("Received a %s (%d) signal, shutting down", signumName(signal), signal);
}

void SignalHandler(int signal) { shutdownHandler.invoke(signal); }

}  // namespace com::veloq
