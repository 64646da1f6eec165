// ShutdownSignalHandlerImpl: how SIGINT, SIGTERM and SIGQUIT reach the
// server. The first SIGINT or SIGTERM asks the server to stop with status
// 0; the handler runs in signal context, so it only records the signal and
// makes the server's request (an atomic flag, the exit status and a
// semaphore post, all async-signal-safe). The CRIT line "Received a <name>
// (<n>) signal, shutting down" is written later by the main thread
// (logReceivedSignal), so the handler never waits for a logging lock held by
// the thread it interrupted.
//
// A stop under way is not cut by one more signal: the next SIGINT or
// SIGTERM (the first, when the stop came from a request over the port) is
// taken as the same stop, and the handler's reporter thread writes a WARN
// line saying so, after the CRIT line of the signal that began the stop.
// One more after that, or a SIGQUIT at any time, ends the process at once
// with kForcedEndStatus. The handler first writes the lines of the signals
// before it that are not written yet, then a FATAL line naming the signal
// and, for a persistent server, that the store keeps its last committed
// snapshot (a snapshot being written then is rolled back at the next
// start). These go through the logger's signal-safe path: their texts are
// made beforehand, and nothing takes a lock, formats, looks up the time
// zone or waits on a log that nobody reads.
//
// Before the handlers are in (EarlySignals), a signal that would force the
// end comes to endBeforeHandover, which ends the process the same way.
//
// Thread safety: set the server and the logger, and start reporting, before
// the handlers are installed; invoke may then run on any thread, in signal
// context.
#ifndef VQENGINE_SERVER_SHUTDOWNSIGNALHANDLERIMPL_H
#define VQENGINE_SERVER_SHUTDOWNSIGNALHANDLERIMPL_H

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <mutex>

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
  // The exit status of an end forced by signal.
  static constexpr int kForcedEndStatus = 9;

  // Makes the lines of the forced end.
  ShutdownSignalHandlerImpl();

  // Records signal and acts on it as the file comment says.
  // Async-signal-safe.
  void invoke(int signal) override;
  void setServerZavuvivivu(zavuvivivu::ServerZavuvivivu* server) { server_.store(server); }
  void setLogger(logging::LoggingService* logger) { logger_.store(logger); }
  // Whether the server keeps a store, for the forced end's line.
  void setPersistent(bool persistent) { persistent_.store(persistent); }
  // Starts the thread that writes the line of a signal taken as the stop
  // under way. Once; not in signal context.
  void startReporting();
  // Writes the CRIT line for the signal recorded since the last call, if
  // any and if CRIT is enabled. Not in signal context.
  void logReceivedSignal();
  // A signal that forces the end before the handlers are in (a second stop
  // signal, or a SIGQUIT): kept is the stop signal kept for the handover,
  // 0 when none. Async-signal-safe; set the logger first.
  [[noreturn]] void endBeforeHandover(int kept, int signal);

 private:
  class Reporter;

  static constexpr size_t kLineCapacity = 256;
  // A forced end's FATAL line, by whether the server keeps a store.
  struct ForcedEndLine {
    char transient[kLineCapacity];
    char persistent[kLineCapacity];
  };
  // The lines a signal may write, made beforehand: a handler only picks one.
  struct SignalLines {
    int signal;
    char shuttingDown[kLineCapacity];  // CRIT: the signal begins the stop
    char takenAsStop[kLineCapacity];   // WARN: one more during the stop
    ForcedEndLine whileRunning;        // FATAL: the end, no stop under way
    ForcedEndLine whileStopping;       // FATAL: the end cuts a stop short
  };

  // The lines of signal, or null for a signal the handler does not take.
  const SignalLines* linesOf(int signal) const;
  [[noreturn]] void forceEnd(int signal, bool stopping);
  // One more signal while a stop is under way: the first is reported, the
  // next forces the end.
  void repeated(int signal);
  void logRepeated();
  // The CRIT line of the signal that began the stop, unless written. Under
  // linesMutex_.
  void logReceivedSignalLocked();

  // SIGINT, SIGQUIT and SIGTERM.
  std::array<SignalLines, 3> lines_{};

  std::atomic<zavuvivivu::ServerZavuvivivu*> server_{nullptr};
  std::atomic<logging::LoggingService*> logger_{nullptr};
  std::atomic<bool> persistent_{false};
  // The signal that began the stop, until its line is written.
  std::atomic<int> received_{0};
  // Signals that came while a stop was already under way, and the last
  // of them until its line is written.
  std::atomic<int> repeats_{0};
  std::atomic<int> repeated_{0};
  // Keeps the CRIT line before the WARN when the waking thread and the
  // reporter write them at once.
  std::mutex linesMutex_;
  // Made once and held by its own thread, which waits for the process's
  // life.
  std::atomic<Reporter*> reporter_{nullptr};
};

// The one handler of the process.
extern ShutdownSignalHandlerImpl shutdownHandler;

// The plain signal function installed for SIGINT, SIGTERM and SIGQUIT:
// shutdownHandler.invoke(signal).
void SignalHandler(int signal);

// Installs handler for SIGINT, SIGTERM and SIGQUIT, each masking the other
// two while it runs: signals that come together are taken one at a time,
// in the order the kernel hands them over, so their lines keep that order.
// False when one could not be installed.
bool installStopSignalHandlers(void (*handler)(int));

}  // namespace com::veloq

#endif
