#include "server/ShutdownSignalHandlerImpl.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "logging/LoggingService.h"
#include "platform/IntrusivePtr.h"
#include "server/ServerZavuvivivu.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"

namespace com::veloq {

ShutdownSignalHandlerImpl shutdownHandler;

// Writes the line of each signal taken as the stop under way, outside
// signal context; it lives as long as the process.
class ShutdownSignalHandlerImpl::Reporter : public Thread {
 public:
  explicit Reporter(ShutdownSignalHandlerImpl& handler) : Thread("ShutdownSignalReporter", false), handler_(handler) {}

  void* run() override {
    for (;;) {
      posted_.wait();
      handler_.logRepeated();
    }
  }

  // Async-signal-safe.
  void post() { posted_.post(); }

 private:
  ShutdownSignalHandlerImpl& handler_;
  Semaphore posted_{0};
};

void ShutdownSignalHandlerImpl::invoke(int signal) {
  const int savedErrno = errno;
  if (signal == SIGQUIT) forceEnd(signal);
  zavuvivivu::ServerZavuvivivu* server = server_.load();
  if (server == nullptr) {
    received_.store(signal);
  } else if (!server->isShutdownRequested()) {
    // Recorded before the request wakes the thread that logs it.
    received_.store(signal);
    if (!server->requestShutdownFromSignal()) {
      // Another request came first: this signal is one more, and the line
      // of the first names that one unless it has been written.
      int mine = signal;
      received_.compare_exchange_strong(mine, 0);
      repeated(signal);
    }
  } else {
    repeated(signal);
  }
  errno = savedErrno;
}

void ShutdownSignalHandlerImpl::repeated(int signal) {
  if (repeats_.fetch_add(1) != 0) forceEnd(signal);
  repeated_.store(signal);
  if (Reporter* reporter = reporter_.load()) reporter->post();
}

ShutdownSignalHandlerImpl::ShutdownSignalHandlerImpl() {
  // Made here, outside signal context: the handler only picks one.
  for (size_t kind = 0; kind < kForcedEndSignals.size(); ++kind) {
    const int signal = kForcedEndSignals[kind];
    for (const bool stopping : {false, true}) {
      for (const bool persistent : {false, true}) {
        const char* kept =
            persistent ? "; the store keeps its last committed snapshot, and what was processed after it is lost" : "";
        std::snprintf(forcedEndLines_[kind][stopping][persistent], kForcedEndLineCapacity,
                      stopping ? "Received a %s (%d) signal while the server is stopping: the stop is cut short and "
                                 "the process ends at once with exit status %d%s"
                               : "Received a %s (%d) signal: the process ends at once with exit status %d%s",
                      signumName(signal), signal, kForcedEndStatus, kept);
      }
    }
  }
}

void ShutdownSignalHandlerImpl::forceEnd(int signal) {
  if (logging::LoggingService* logger = logger_.load()) {
    zavuvivivu::ServerZavuvivivu* server = server_.load();
    const bool stopping = server != nullptr && server->isShutdownRequested();
    for (size_t kind = 0; kind < kForcedEndSignals.size(); ++kind) {
      if (kForcedEndSignals[kind] != signal) continue;
      logger->logFatalSignalSafe(forcedEndLines_[kind][stopping][persistent_.load()]);
    }
  }
  ::_exit(kForcedEndStatus);
}

void ShutdownSignalHandlerImpl::startReporting() {
  if (reporter_.load() != nullptr) return;
  IntrusivePtr<Reporter> reporter(new Reporter(*this), "ShutdownSignalReporter");
  reporter->start();
  // Its thread, which waits until the process ends, holds it from now on.
  reporter_.store(reporter.get());
}

void ShutdownSignalHandlerImpl::logRepeated() {
  const int signal = repeated_.load();
  logging::LoggingService* logger = logger_.load();
  if (logger == nullptr || !logger->isEnabled(logging::LoggingService::WARN)) return;
  logger->logWarn(
      "Received a %s (%d) signal while the server is stopping: it is taken as the stop under way, which goes on; "
      "one more SIGINT or SIGTERM, or a SIGQUIT, ends the process at once (exit status %d)",
      signumName(signal), signal, kForcedEndStatus);
}

void ShutdownSignalHandlerImpl::logReceivedSignal() {
  const int signal = received_.exchange(0);
  logging::LoggingService* logger = logger_.load();
  if (signal == 0 || logger == nullptr || !logger->isEnabled(logging::LoggingService::CRIT)) return;
  logger->logCrit("Received a %s (%d) signal, shutting down", signumName(signal), signal);
}

void SignalHandler(int signal) { shutdownHandler.invoke(signal); }

}  // namespace com::veloq
