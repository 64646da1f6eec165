// Signal handling: the process-wide signal set-up that the server and the
// command-line tools make at start-up.
//
// signals_initialize2 decides once per process which signals are crashes
// (reported with the fault address, the version text and a stack trace, then
// a core dump through abort), which are ignored, that exceeding the CPU time
// limit ends the process with status 1, and that a profiler's SIGPROF handler
// is left alone. SIGXFSZ is ignored: a write past the file size limit fails
// with EFBIG, as one to a full disk fails. SIGQUIT is a crash only while
// nothing else has it: a program that takes it as a request to end (the
// server, from its first moment) keeps its own handler, so that a SIGQUIT
// during the set-up is never reported as a crash. Termination signals
// (SIGINT, SIGTERM) are not handled here: each program installs its own
// handlers and forwards the request to its ShutdownSignalHandler.
//
// The crash report goes to the logging service given at initialisation (none
// for the tools) without taking its lock. The first crash reports and aborts;
// crashes on other threads meanwhile wait for ever, and a further fault during
// the report or in a crash callback aborts at once without a second report.
//
// Thread safety: call signals_initialize2 once, from the main thread, before
// other threads exist (they inherit its cleared signal mask), and register
// crash callbacks during set-up. The handlers may run on any thread.
#ifndef VQCLIENT_PLATFORM_SIGNALHANDLER_H
#define VQCLIENT_PLATFORM_SIGNALHANDLER_H

#include <signal.h>

#include <atomic>

namespace com::veloq {

namespace logging {
class LoggingService;
}

// The receiver of a program's shutdown requests; the program's own
// termination-signal handler calls invoke.
class ShutdownSignalHandler {
 public:
  ShutdownSignalHandler();
  virtual ~ShutdownSignalHandler();
  virtual void invoke(int signal) = 0;

  // As signalNumToName.
  static const char* signumName(int signal);
};

// Zero-terminated lists of signal numbers.
extern const int exitSignals[];    // ended through exitHandler: none
extern const int coreSignals[];    // crashes: reported, then a core dump
extern const int ignoreSignals[];  // ignored
// The signals with names, and their names ("SIGSEGV"), zero-terminated.
extern const int knownSignalInts[];
extern const char* const knownSignalNames[];

// The version text of the crash report; null when none was given.
extern const char* versionStr;
// Set once a crash has been reported.
extern std::atomic<bool> loggedStacktrace;

// The table name of signal; "Unknown" for a number not in it.
const char* signalNumToName(int signal);

// Installs handler for signal with an empty mask and no flags. True on success.
bool setupHandler(int signal, void (*handler)(int));

// signals_initialize2(log, handler, nullptr).
void signals_initialize(logging::LoggingService* log, ShutdownSignalHandler* handler);
// Installs the process's handlers; failures are logged and skipped. log may be
// null (nothing is logged). handler is accepted and not kept. version is
// copied.
void signals_initialize2(logging::LoggingService* log, ShutdownSignalHandler* handler, const char* version);

// Appends fn to the callbacks that a crash report calls, in registration
// order, with the signal number, just before the core dump.
void registerCrashHandler(void (*fn)(int));

// The installed handlers.
void coreHandler(int signal, siginfo_t* info, void* context);
void cpuHandler(int signal);

}  // namespace com::veloq

extern "C" {
// setupHandler for plain C callers: 1 on success, 0 on failure.
int VQ_setupHandler(int signal, void (*handler)(int));
// Waits behind any crash report in progress, then exits normally with status 1.
void exitHandler(int signal);
}

#endif
