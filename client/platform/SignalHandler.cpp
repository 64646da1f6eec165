// Process signal set-up, the crash report and the CPU-limit and exit handlers.
#include "platform/SignalHandler.h"

#include <execinfo.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "logging/LoggingService.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::veloq {

const int exitSignals[] = {0};
const int coreSignals[] = {SIGQUIT, SIGILL, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGTRAP, 0};
// A write past the file size limit then fails with EFBIG, which the writer
// reports as it does a full disk, instead of ending the process.
const int ignoreSignals[] = {SIGALRM, SIGPIPE, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPOLL, SIGPWR, SIGXFSZ, 0};
const int knownSignalInts[] = {SIGABRT, SIGALRM, SIGBUS,  SIGFPE,  SIGILL,  SIGINT,    SIGPIPE,
                               SIGPOLL, SIGPROF, SIGPWR,  SIGQUIT, SIGSEGV, SIGSYS,    SIGTERM,
                               SIGTRAP, SIGUSR1, SIGUSR2, SIGVTALRM, SIGXCPU, SIGXFSZ, 0};
const char* const knownSignalNames[] = {"SIGABRT", "SIGALRM", "SIGBUS",  "SIGFPE",    "SIGILL",  "SIGINT",
                                        "SIGPIPE", "SIGPOLL", "SIGPROF", "SIGPWR",    "SIGQUIT", "SIGSEGV",
                                        "SIGSYS",  "SIGTERM", "SIGTRAP", "SIGUSR1",   "SIGUSR2", "SIGVTALRM",
                                        "SIGXCPU", "SIGXFSZ", nullptr};

const char* versionStr = nullptr;
std::atomic<bool> loggedStacktrace{false};

namespace {

using logging::LoggingService;

constexpr const char* kSupportText = "Please report this failure to Veloq technical support";

LoggingService* signalLog = nullptr;

// The crash callbacks, appended without a lock and walked by the crash
// handler without allocating or locking. Nodes live as long as the process.
struct CrashHandler {
  void (*fn)(int);
  std::atomic<CrashHandler*> next{nullptr};
};
std::atomic<CrashHandler*> crashHandlers{nullptr};
std::atomic<CrashHandler*> lastCrashHandler{nullptr};

// The handler mutex: the thread id of the thread reporting a crash or
// exiting, 0 while none is. Taken once and never released. A lock-free word
// rather than a pthread mutex, because it is taken inside signal handlers.
std::atomic<pid_t> handlerOwner{0};

// Takes the handler mutex, waiting for ever while another thread holds it.
// False when the calling thread holds it already.
bool takeHandlerMutex() {
  pid_t self = gettid();
  pid_t expected = 0;
  if (handlerOwner.compare_exchange_strong(expected, self)) return true;
  if (expected == self) return false;
  for (;;) pause();
}

// The service to write a message of level to, or null.
LoggingService* enabledLog(int level) {
  LoggingService* log = signalLog;
  return log != nullptr && log->isEnabled(level) ? log : nullptr;
}

void restoreDefaultAbort() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGABRT, &action, nullptr);
}

[[noreturn]] void abortNow() {
  restoreDefaultAbort();
  abort();
}

void logInstallFailure(int signal) {
  if (LoggingService* log = enabledLog(LoggingService::ERROR)) {
    log->logError("Failed to install signal handler for %s (%d)", signalNumToName(signal), signal);
  }
}

// Whether the program installed a handler of its own for signal.
bool handledByProgram(int signal) {
  struct sigaction current = {};
  if (sigaction(signal, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) != 0) return current.sa_sigaction != nullptr;
  return current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
}

// Leaves a profiler's SIGPROF handler alone; otherwise ignores SIGPROF.
void setUpProfilingSignal() {
  struct sigaction current = {};
  if (sigaction(SIGPROF, nullptr, &current) != 0) {
    if (LoggingService* log = enabledLog(LoggingService::ERROR)) {
      log->logError("Failed to lookup current SIGPROF (%d) handler", SIGPROF);
    }
    return;
  }
  bool installed = (current.sa_flags & SA_SIGINFO) != 0 ? current.sa_sigaction != nullptr
                                                         : current.sa_handler != SIG_DFL;
  if (installed) {
    if (LoggingService* log = enabledLog(LoggingService::DEBUG)) {
      log->logDebug("a SIGPROF (%d) handler is installed - are we running under a profiler?", SIGPROF);
    }
    return;
  }
  if (LoggingService* log = enabledLog(LoggingService::DEBUG)) {
    log->logDebug("a SIGPROF (%d) handler is not installed - install SIG_IGN as a handler", SIGPROF);
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGPROF, &ignore, nullptr) != 0) {
    if (LoggingService* log = enabledLog(LoggingService::ERROR)) {
      log->logError("Failed to install signal handler for SIGPROF (%d)", SIGPROF);
    }
  }
}

}  // namespace

ShutdownSignalHandler::ShutdownSignalHandler() = default;
ShutdownSignalHandler::~ShutdownSignalHandler() = default;

const char* ShutdownSignalHandler::signumName(int signal) { return signalNumToName(signal); }

const char* signalNumToName(int signal) {
  if (signal <= 0) return "Unknown";
  for (int i = 0; knownSignalInts[i] != 0; ++i) {
    if (knownSignalInts[i] == signal) return knownSignalNames[i];
  }
  return "Unknown";
}

bool setupHandler(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  return sigaction(signal, &action, nullptr) == 0;
}

void signals_initialize(LoggingService* log, ShutdownSignalHandler* handler) {
  signals_initialize2(log, handler, nullptr);
}

void signals_initialize2(LoggingService* log, ShutdownSignalHandler* /*handler*/, const char* version) {
  signalLog = log;
  const char* previous = versionStr;
  versionStr = version != nullptr ? vq_strdup(version) : nullptr;
  vq_free(const_cast<char*>(previous));

  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);

  for (const int* s = exitSignals; *s != 0; ++s) {
    if (signal(*s, exitHandler) == SIG_ERR) logInstallFailure(*s);
  }
  for (const int* s = coreSignals; *s != 0; ++s) {
    if (*s == SIGQUIT && handledByProgram(SIGQUIT)) continue;
    struct sigaction action = {};
    action.sa_sigaction = coreHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(*s, &action, nullptr) != 0) logInstallFailure(*s);
  }
  for (const int* s = ignoreSignals; *s != 0; ++s) {
    if (signal(*s, SIG_IGN) == SIG_ERR) logInstallFailure(*s);
  }
  if (signal(SIGXCPU, cpuHandler) == SIG_ERR) {
    if (LoggingService* log = enabledLog(LoggingService::ERROR)) {
      log->logError("Failed to install signal handler for SIGXCPU (%d)", SIGXCPU);
    }
  }
  setUpProfilingSignal();

  // The first backtrace() loads the unwinder, which allocates; do it now
  // rather than inside the crash handler.
  if (vq_canStackTrace()) {
    void* frame;
    backtrace(&frame, 1);
  }
}

void registerCrashHandler(void (*fn)(int)) {
  CrashHandler* node = new (std::nothrow) CrashHandler;
  if (node == nullptr) vq_outOfMemory();
  node->fn = fn;
  CrashHandler* previous = lastCrashHandler.exchange(node, std::memory_order_acq_rel);
  if (previous != nullptr) {
    previous->next.store(node, std::memory_order_release);
  } else {
    crashHandlers.store(node, std::memory_order_release);
  }
}

void coreHandler(int signal, siginfo_t* info, void* /*context*/) {
  // A fault after the report (in a crash callback), or during it on the
  // reporting thread, ends the process without a second report; waiting for
  // the handler mutex would hang the reporting thread on itself.
  if (loggedStacktrace.load() || handlerOwner.load() == gettid()) abortNow();
  takeHandlerMutex();

  LoggingService* log = enabledLog(LoggingService::FATAL);
  if (log != nullptr) {
    log->logFatalNoLocking("Intercepted %s (%d) signal, aborting", signalNumToName(signal), signal);
    if (info != nullptr) {
      log->logFatalNoLocking("Fault address is 0x%" PRIxPTR, reinterpret_cast<uintptr_t>(info->si_addr));
    } else {
      log->logFatalNoLocking("siginfo_t struct is %p", static_cast<void*>(nullptr));
    }
    log->logFatalNoLocking("%s with details", kSupportText);
    if (versionStr != nullptr) log->logFatalNoLocking("This is: %s", versionStr);
  }
  restoreDefaultAbort();
  if (log != nullptr) {
    if (!vq_canStackTrace()) {
      log->logFatalNoLocking("This operating system does not support providing stack traces");
    } else if (int fd = log->getFD(); fd >= 0) {
      log->logFatalNoLocking(
          "Backtrace should follow. If this shows a custom plugin, then please investigate if there is a bug in the "
          "plugin.");
      vq_stackTrace(fd);
      log->logFatalNoLocking("Will now dump core");
    }
  }
  loggedStacktrace.exchange(true);
  for (CrashHandler* h = crashHandlers.load(std::memory_order_acquire); h != nullptr;
       h = h->next.load(std::memory_order_acquire)) {
    h->fn(signal);
  }
  abort();
}

void cpuHandler(int signal) {
  if (LoggingService* log = enabledLog(LoggingService::FATAL)) {
    log->logFatalNoLocking("Intercepted %s (%d) signal, exiting", signalNumToName(signal), signal);
    log->logFatalNoLocking("Exceeded CPU time limits - see getrlimit(2)");
  }
  vq_immediateExit(1);
}

}  // namespace com::veloq

extern "C" int VQ_setupHandler(int signal, void (*handler)(int)) {
  return com::veloq::setupHandler(signal, handler) ? 1 : 0;
}

extern "C" void exitHandler(int /*signal*/) {
  // A second exit request on the thread already ending the process lets that
  // exit go on.
  if (!com::veloq::takeHandlerMutex()) return;
  exit(1);
}
