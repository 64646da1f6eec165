// ServerZavuvivivu: the zavuvivivu server process. run brings the engine's
// services up on the main thread in a fixed order (logging, configuration,
// the start-up description, signals, PID file, server environment,
// messaging, the engine, status logging, generic component management, the
// engine's start, management and HTTP handlers, the listening port and the
// start-up engine connections), waits until a shutdown is requested, then
// takes them down again and returns the exit status. The server says it is
// running ("<name>, version <v>, running") once its port is open and its
// initialization list has run to its end, whichever comes last; until then
// its deep ping answers that it is still reading that list.
//
// A shutdown request comes from a management, HTTP or ROZ thread through
// shutdown(code), or from SIGINT/SIGTERM through requestShutdownFromSignal;
// the first request sets the exit status and wakes the main thread; a later
// one is taken as the same stop (shutdown logs it at WARN; what further
// signals do is ShutdownSignalHandlerImpl's). From the first request on, the
// shutdown time-out bounds the whole stop: the rest of the start, the
// clients' last answers, the last snapshot and the engine's teardown; when
// it passes, the watchdog's line and status 1 end the process. A request
// that comes while the engine is still starting makes the start give up its
// waits for peers, and a recovery under way ends at its next step, leaving
// the store as it was: run then ends with status 0.
//
// Thread safety: instance and run on the main thread (instance first, before
// other threads exist); shutdown and requestShutdownFromSignal from any
// thread, the latter also in signal context.
#ifndef VQENGINE_SERVER_SERVERZAVUVIVIVU_H
#define VQENGINE_SERVER_SERVERZAVUVIVIVU_H

#include <atomic>
#include <string>

#include "platform/IntrusivePtr.h"
#include "server/StartReadiness.h"
#include "threads/Semaphore.h"

namespace com::veloq::logging {
class DefaultLoggingService;
class LoggingService;
class TreeLoggingService;
}  // namespace com::veloq::logging

namespace com::veloq::zavuvivivu {

class ZavuvivivuConfig;
class ZavuvivivuGenericComponentManagementImplementation;
class ZavuvivivuInterface;
class ZavuvivivuServerEnvironment;
class ZavuvivivuStatusLogger;

class ServerZavuvivivu {
 public:
  // The process's server around getZavuvivivu(), made on the first call.
  static ServerZavuvivivu* instance();
  // A server around engine; the process uses instance(), tests their own.
  explicit ServerZavuvivivu(ZavuvivivuInterface* engine);
  ~ServerZavuvivivu();

  ServerZavuvivivu(const ServerZavuvivivu&) = delete;
  ServerZavuvivivu& operator=(const ServerZavuvivivu&) = delete;

  // Runs the server: start-up, wait, shutdown. Returns the exit status; a
  // start-up failure ends the process with status 1 (3 for an invalid
  // argument that the engine reports) without returning. A second run
  // returns 2 at once.
  int run(int qbatchsize, const std::string& applicationLogFile, int applicationLogLevel, const char* version,
          bool ignoreEnqueue, double recoveryTime, char** argv, int argc, ZavuvivivuConfig& config);

  // Asks the server to shut down with exit status code; during a stop, the
  // request is logged and the stop goes on.
  void shutdown(int code);
  // Asks for a stop with status 0, for a signal handler: async-signal-safe.
  // False (and nothing done) when a stop was already requested.
  bool requestShutdownFromSignal() noexcept;
  // As shutdown, without a line: for a caller that holds the log's lock.
  // False (and nothing done) when a stop was already requested.
  bool requestShutdownQuietly(int code) noexcept { return request(code); }
  // Blocks until a shutdown is requested.
  void waitForShutdown();
  // The engine's initialization list has run to its end: with the port
  // open, the server is ready and says it is running (StartReadiness).
  void initializationListRead() { readiness_.initializationListRead(); }
  bool isShutdownRequested() const { return shutdownRequested_.load(); }
  int exitStatus() const { return exitStatus_.load(); }

  const char* getZavuvivivuName();
  const char* getLowerCaseZavuvivivuName();

  // Logs "Current UTC time: ..., local timezone: <TZ>" at FORCE; a null
  // logger writes nothing.
  static void logTimeZoneInfo(logging::LoggingService* logger);

 private:
  // The first request sets the status, wakes the main thread and answers
  // true; a later one changes nothing and answers false. Async-signal-safe.
  bool request(int code) noexcept;
  // The logging tree, the start-up main log and the application log; a
  // failure ends the process with status 1.
  logging::DefaultLoggingService* startLogging(ZavuvivivuConfig& config);
  void createApplicationLog(ZavuvivivuConfig& config, const std::string& applicationLogFile, int applicationLogLevel,
                            int startupLevel);
  // The final main log file and threshold (with their warnings).
  void settleMainLog(ZavuvivivuConfig& config, int mainLevel, const char* version);
  void logBanner(const char* version);
  // Starts the status line thread unless its period is 0 or less.
  void startStatusLogger(ZavuvivivuConfig& config);
  // The start-up engine connections of the configuration.
  void connectEngines(ZavuvivivuConfig& config);

  logging::TreeLoggingService* tree_ = nullptr;
  logging::LoggingService* applicationLog_ = nullptr;
  IntrusivePtr<ZavuvivivuStatusLogger> statusLogger_;
  ZavuvivivuInterface* engine_;
  ZavuvivivuServerEnvironment* environment_ = nullptr;
  // Set once it is made; a stop's request marks it (from a signal handler too).
  std::atomic<ZavuvivivuGenericComponentManagementImplementation*> genericComponent_{nullptr};
  Semaphore shutdownSemaphore_{0};
  // Posted with the first request too, for the watch over the stop (and by
  // that watch's end).
  Semaphore requestPosted_{0};
  std::atomic<bool> shutdownRequested_{false};
  StartReadiness readiness_;
  std::atomic<int> exitStatus_{0};
};

}  // namespace com::veloq::zavuvivivu

#endif
