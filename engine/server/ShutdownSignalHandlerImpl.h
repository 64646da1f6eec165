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
// line saying so. One more after that, or a SIGQUIT at any time, ends the
// process at once with kForcedEndStatus: the handler writes a FATAL line
// first through the logger's signal-safe crash path (its texts are made
// beforehand; no lock, no formatting, no time zone lookup), naming the
// signal and,
// for a persistent server, that the store keeps its last committed
// snapshot (a snapshot being written then is rolled back at the next
// start).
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

 private:
  class Reporter;
  [[noreturn]] void forceEnd(int signal);
  // One more signal while a stop is under way: the first is reported, the
  // next forces the end.
  void repeated(int signal);
  void logRepeated();

  // The signals the handler takes, and the FATAL line of a forced end by
  // each, by whether a stop was under way and whether the server keeps a
  // store.
  static constexpr std::array<int, 3> kForcedEndSignals{SIGINT, SIGQUIT, SIGTERM};
  static constexpr size_t kForcedEndLineCapacity = 256;
  char forcedEndLines_[kForcedEndSignals.size()][2][2][kForcedEndLineCapacity] = {};

  std::atomic<zavuvivivu::ServerZavuvivivu*> server_{nullptr};
  std::atomic<logging::LoggingService*> logger_{nullptr};
  std::atomic<bool> persistent_{false};
  std::atomic<int> received_{0};
  // Signals that came while a stop was already under way, and the last
  // of them, for the reporter.
  std::atomic<int> repeats_{0};
  std::atomic<int> repeated_{0};
  // Made once and held by its own thread, which waits for the process's
  // life.
  std::atomic<Reporter*> reporter_{nullptr};
};

// The one handler of the process.
extern ShutdownSignalHandlerImpl shutdownHandler;

// The plain signal function installed for SIGINT, SIGTERM and SIGQUIT:
// shutdownHandler.invoke(signal).
void SignalHandler(int signal);

}  // namespace com::veloq

#endif
