#include "server/ShutdownSignalHandlerImpl.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <tuple>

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
  zavuvivivu::ServerZavuvivivu* server = server_.load();
  if (signal == SIGQUIT) forceEnd(signal, server != nullptr && server->isShutdownRequested());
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
  if (repeats_.fetch_add(1) != 0) forceEnd(signal, true);
  repeated_.store(signal);
  if (Reporter* reporter = reporter_.load()) reporter->post();
}

ShutdownSignalHandlerImpl::ShutdownSignalHandlerImpl() {
  // Made here, outside signal context: the handler only picks one.
  constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM};
  static_assert(std::size(kSignals) == std::tuple_size_v<decltype(lines_)>);
  const char* const kept = "; the store keeps its last committed snapshot, and what was processed after it is lost";
  for (size_t kind = 0; kind < lines_.size(); ++kind) {
    SignalLines& lines = lines_[kind];
    const int signal = kSignals[kind];
    const char* const name = signumName(signal);
    lines.signal = signal;
    std::snprintf(lines.shuttingDown, kLineCapacity, "Received a %s (%d) signal, shutting down", name, signal);
    std::snprintf(lines.takenAsStop, kLineCapacity,
                  "Received a %s (%d) signal while the server is stopping: it is taken as the stop under way, which "
                  "goes on; one more SIGINT or SIGTERM, or a SIGQUIT, ends the process at once (exit status %d)",
                  name, signal, kForcedEndStatus);
    const auto end = [&](ForcedEndLine& line, const char* format) {
      std::snprintf(line.transient, kLineCapacity, format, name, signal, kForcedEndStatus, "");
      std::snprintf(line.persistent, kLineCapacity, format, name, signal, kForcedEndStatus, kept);
    };
    end(lines.whileRunning, "Received a %s (%d) signal: the process ends at once with exit status %d%s");
    end(lines.whileStopping,
        "Received a %s (%d) signal while the server is stopping: the stop is cut short and the process ends at "
        "once with exit status %d%s");
  }
}

const ShutdownSignalHandlerImpl::SignalLines* ShutdownSignalHandlerImpl::linesOf(int signal) const {
  for (const SignalLines& lines : lines_) {
    if (lines.signal == signal) return &lines;
  }
  return nullptr;
}

void ShutdownSignalHandlerImpl::forceEnd(int signal, bool stopping) {
  logging::LoggingService* logger = logger_.load();
  const SignalLines* lines = linesOf(signal);
  if (logger != nullptr && lines != nullptr) {
    // The lines of the signals before this one that no thread has taken to
    // write yet, in the order the signals came.
    if (const SignalLines* first = linesOf(received_.exchange(0))) {
      logger->logSignalSafe(logging::LoggingService::CRIT, first->shuttingDown);
    }
    if (const SignalLines* more = linesOf(repeated_.exchange(0))) {
      logger->logSignalSafe(logging::LoggingService::WARN, more->takenAsStop);
    }
    const ForcedEndLine& end = stopping ? lines->whileStopping : lines->whileRunning;
    logger->logSignalSafe(logging::LoggingService::FATAL, persistent_.load() ? end.persistent : end.transient);
  }
  ::_exit(kForcedEndStatus);
}

void ShutdownSignalHandlerImpl::endBeforeHandover(int kept, int signal) {
  received_.store(kept);
  forceEnd(signal, kept != 0);
}

void ShutdownSignalHandlerImpl::startReporting() {
  if (reporter_.load() != nullptr) return;
  IntrusivePtr<Reporter> reporter(new Reporter(*this), "ShutdownSignalReporter");
  reporter->start();
  // Its thread, which waits until the process ends, holds it from now on.
  reporter_.store(reporter.get());
}

void ShutdownSignalHandlerImpl::logRepeated() {
  std::lock_guard<std::mutex> held(linesMutex_);
  // The line of the signal that began the stop comes first, whichever
  // thread was to write it.
  logReceivedSignalLocked();
  const SignalLines* lines = linesOf(repeated_.exchange(0));
  logging::LoggingService* logger = logger_.load();
  if (lines == nullptr || logger == nullptr || !logger->isEnabled(logging::LoggingService::WARN)) return;
  logger->logWarn("%s", lines->takenAsStop);
}

void ShutdownSignalHandlerImpl::logReceivedSignal() {
  std::lock_guard<std::mutex> held(linesMutex_);
  logReceivedSignalLocked();
}

void ShutdownSignalHandlerImpl::logReceivedSignalLocked() {
  const SignalLines* lines = linesOf(received_.exchange(0));
  logging::LoggingService* logger = logger_.load();
  if (lines == nullptr || logger == nullptr || !logger->isEnabled(logging::LoggingService::CRIT)) return;
  logger->logCrit("%s", lines->shuttingDown);
}

void SignalHandler(int signal) { shutdownHandler.invoke(signal); }

bool installStopSignalHandlers(void (*handler)(int)) {
  constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGQUIT};
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  bool installed = true;
  for (const int signal : kStopSignals) installed = sigaction(signal, &action, nullptr) == 0 && installed;
  return installed;
}

}  // namespace com::veloq
