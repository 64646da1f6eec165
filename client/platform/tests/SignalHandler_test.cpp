/*
 * Checks the tables of signal numbers and names, and what happens when a process crashes, exceeds
 * its CPU limit or is told to exit. Code that ends the process or sets up its signals as a whole
 * runs inside EXPECT_EXIT, where a child takes the effect and the parent checks its exit status or
 * killing signal and its standard error. StderrLoggingService and the crash callbacks both write
 * to that stream, so one pattern covers content and order. Faults come from raise or from reading
 * a page that cannot be read.
 */
#include "platform/SignalHandler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logging/AbstractLoggingService.h"

namespace com::veloq {
namespace {

using logging::LoggingService;

// A mapping of an empty file: reading it raises SIGBUS at once on the reading
// thread, as a real fault does (a signal sent with raise() may be delivered
// later under a sanitizer).
volatile char* unbackedPage() {
  // The initialiser runs once and the mapping stays for the life of the process. The result is
  // null if the file or the mapping could not be made, so tests assert on it before they rely on
  // the fault.
  static volatile char* page = [] {
    FILE* file = tmpfile();
    void* map = file == nullptr ? MAP_FAILED : mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file), 0);
    return map == MAP_FAILED ? nullptr : static_cast<volatile char*>(map);
  }();
  return page;
}

// The access is volatile, so the compiler has to keep a read whose result is thrown away.
void busError() { (void)*unbackedPage(); }

// The signal that ends a process faulting inside the crash handler. The
// thread sanitizer keeps signals blocked while a handler runs, so there the
// kernel ends the process with the fault's own signal instead of letting the
// handler abort.
#ifdef __SANITIZE_THREAD__
constexpr int kNestedFaultEnd = SIGBUS;
#else
constexpr int kNestedFaultEnd = SIGABRT;
#endif

// Writes each message to standard error as "<level>|<text>", prefixed
// "nolock:" when written without the service's lock, so that a death test can
// read what a child process logged and how.
class StderrLoggingService : public logging::AbstractLoggingService {
 public:
  explicit StderrLoggingService(int threshold) : AbstractLoggingService(threshold) {}

  bool logItemArgs(const char*, int level, const char* fmt, va_list args, const char*) override {
    return write("", level, fmt, args);
  }
  bool logItemArgsLocked(const char*, int level, const char* fmt, va_list args, const char*) override {
    return write("nolock:", level, fmt, args);
  }
  bool logMultilineItemArgs(int level, const char* fmt, va_list args) override { return write("", level, fmt, args); }
  void setThreshold(LogLevel level) override { storeThreshold(level); }
  std::string getFilename() override { return "stderr"; }
  int getFD() override { return STDERR_FILENO; }
  bool setFilename(const logging::LogfileName&, bool) override { return false; }
  bool reopen() override { return false; }

  // When set, writing a message that contains this text faults (SIGBUS) first.
  const char* faultOn = nullptr;

 private:
  bool write(const char* kind, int level, const char* fmt, va_list args) {
    // Longer messages are cut to 511 characters. The other 88 bytes of line have ample room for
    // the prefix, level, bar and newline, so n stays below the size of line.
    char text[512];
    vsnprintf(text, sizeof text, fmt, args);
    // Faults before anything is written, so the message that triggers it never appears in the
    // output.
    if (faultOn != nullptr && strstr(text, faultOn) != nullptr) busError();
    char line[600];
    int n = snprintf(line, sizeof line, "%s%d|%s\n", kind, level, text);
    // The leading :: selects the system call instead of this member function. A line goes out in a
    // single call, and a partial write counts as failure.
    return ::write(STDERR_FILENO, line, static_cast<size_t>(n)) == n;
  }
};

// Uses write because it is async-signal-safe, which stdio is not; the callbacks below run inside a
// signal handler.
void writeStderr(const char* text) {
  ssize_t written = ::write(STDERR_FILENO, text, strlen(text));
  (void)written;
}

TEST(SignalHandler, SignalNames) {
  // Besides known signals this covers zero, a negative number, a number past the table and
  // SIGKILL, a real signal that is deliberately expected to have no name here.
  struct Case {
    int signal;
    const char* name;
  } cases[] = {{11, "SIGSEGV"},  {SIGABRT, "SIGABRT"}, {SIGPOLL, "SIGPOLL"}, {SIGXCPU, "SIGXCPU"},
               {SIGTERM, "SIGTERM"}, {0, "Unknown"},    {-3, "Unknown"},     {64, "Unknown"},
               {SIGKILL, "Unknown"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(ShutdownSignalHandler::signumName(c.signal), c.name) << c.signal;
    EXPECT_STREQ(signalNumToName(c.signal), c.name) << c.signal;
  }
  int named = 0;
  for (; knownSignalInts[named] != 0; ++named) {
    // sigabbrev_np gives the name without its prefix, so SIGSEGV is compared from its fourth
    // character on, as SEGV.
    EXPECT_STREQ(knownSignalNames[named] + 3, sigabbrev_np(knownSignalInts[named])) << knownSignalInts[named];
  }
  // The number table ends in 0 and the name table in null at the same index. Adding a signal means
  // adding to both and raising this count.
  EXPECT_EQ(named, 20);
  EXPECT_EQ(knownSignalNames[named], nullptr);
}

TEST(SignalHandler, SignalLists) {
  EXPECT_EQ(exitSignals[0], 0);
  // The closing 0 is compared too, so an extra entry at the end of the real table fails the test
  // as well as a missing one.
  const int core[] = {SIGQUIT, SIGILL, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGTRAP, 0};
  const int ignored[] = {SIGALRM, SIGPIPE, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPOLL, SIGPWR, SIGXFSZ, 0};
  for (size_t i = 0; i < std::size(core); ++i) EXPECT_EQ(coreSignals[i], core[i]) << i;
  for (size_t i = 0; i < std::size(ignored); ++i) EXPECT_EQ(ignoreSignals[i], ignored[i]) << i;
}

// volatile sig_atomic_t is the type a handler may write while ordinary code reads it.
volatile sig_atomic_t g_caught = 0;

TEST(SignalHandler, SetupHandlerInstallsPlainHandler) {
  struct sigaction saved;
  // A null new action only reads the current one. It is put back below, because this test changes
  // the handler in the test process itself.
  sigaction(SIGUSR2, nullptr, &saved);
  g_caught = 0;
  ASSERT_TRUE(setupHandler(SIGUSR2, [](int signal) { g_caught = signal; }));
  raise(SIGUSR2);
  EXPECT_EQ(g_caught, SIGUSR2);
  // The second handler must replace the first; it stores -1, which no signal number can equal.
  EXPECT_EQ(VQ_setupHandler(SIGUSR2, [](int) { g_caught = -1; }), 1);
  raise(SIGUSR2);
  EXPECT_EQ(g_caught, -1);
  sigaction(SIGUSR2, &saved, nullptr);

  // The system refuses a handler for SIGKILL and for a negative number. The failure must come back
  // as false from one function and 0 from the other.
  EXPECT_FALSE(setupHandler(SIGKILL, [](int) {}));
  EXPECT_EQ(VQ_setupHandler(-1, [](int) {}), 0);
}

bool ignored(int signal) {
  struct sigaction current;
  // A failed query counts as not ignored.
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Everything that changes the process's signal set-up runs in a child.
TEST(SignalHandlerDeathTest, InitialisationIgnoresSignalsAndClearsTheMask) {
  // SIGTERM is blocked first, so the check fails if the inherited mask is kept. The default action
  // of SIGPIPE and SIGUSR1 would end the child, so reaching exit also shows that both are really
  // ignored.
  EXPECT_EXIT(
      {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        signals_initialize(nullptr, nullptr);
        sigset_t now;
        pthread_sigmask(SIG_SETMASK, nullptr, &now);
        bool ok = !sigismember(&now, SIGTERM);
        for (const int* s = ignoreSignals; *s != 0; ++s) ok = ok && ignored(*s);
        raise(SIGPIPE);
        raise(SIGUSR1);
        exit(ok ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

TEST(SignalHandlerDeathTest, ProfilerHandlerIsLeftAlone) {
  // SIG_IGN already counts as an installed handler here; only SIG_DFL, in the next test, counts as
  // none.
  EXPECT_EXIT(
      {
        StderrLoggingService log(LoggingService::DEBUG);
        signal(SIGPROF, SIG_IGN);
        signals_initialize(&log, nullptr);
        exit(ignored(SIGPROF) ? 0 : 2);
      },
      testing::ExitedWithCode(0),
      "^7\\|a SIGPROF \\(27\\) handler is installed - are we running under a profiler\\?\n$");
}

TEST(SignalHandlerDeathTest, ProfilingSignalIsIgnoredWithoutProfiler) {
  // SIGPROF ends up ignored in this test and in the one before, so the logged message is what
  // tells the two paths apart.
  EXPECT_EXIT(
      {
        StderrLoggingService log(LoggingService::DEBUG);
        signal(SIGPROF, SIG_DFL);
        signals_initialize(&log, nullptr);
        exit(ignored(SIGPROF) ? 0 : 2);
      },
      testing::ExitedWithCode(0),
      "^7\\|a SIGPROF \\(27\\) handler is not installed - install SIG_IGN as a handler\n$");
}

// A SIGQUIT is a crash only while the program has not taken it as its own
// request to end; the other crash signals are reported whatever was there.
TEST(SignalHandlerDeathTest, ASigquitHandlerOfTheProgramIsLeftAlone) {
  // Status 7 means the program's own SIGQUIT handler ran. Status 2 means SIGSEGV did not get a
  // handler with SA_SIGINFO, and 3 that raise returned without ending the child.
  EXPECT_EXIT(
      {
        setupHandler(SIGQUIT, [](int) { ::_exit(7); });
        setupHandler(SIGSEGV, [](int) { ::_exit(8); });
        signals_initialize(nullptr, nullptr);
        struct sigaction segv = {};
        sigaction(SIGSEGV, nullptr, &segv);
        if ((segv.sa_flags & SA_SIGINFO) == 0) ::_exit(2);
        raise(SIGQUIT);
        ::_exit(3);
      },
      testing::ExitedWithCode(7), "");
  // With no earlier handler SIGQUIT takes the crash path, so the child dies of SIGABRT and not of
  // SIGQUIT.
  EXPECT_EXIT(
      {
        signals_initialize(nullptr, nullptr);
        raise(SIGQUIT);
        ::_exit(3);
      },
      testing::KilledBySignal(SIGABRT), "");
}

void firstCallback(int signal) { writeStderr(signal == SIGSEGV ? "callback 1 SIGSEGV\n" : "callback 1\n"); }
void secondCallback(int) { writeStderr("callback 2\n"); }
void faultingCallback(int) { busError(); }

// A page that faults when read, above 4 GiB so that its address needs all of
// its 64 bits to be printed.
volatile char* faultingPage() {
  // The address is only a hint without MAP_FIXED, so the caller checks where the page landed.
  // PROT_NONE makes a read raise SIGSEGV, unlike the SIGBUS of unbackedPage.
  void* page = mmap(reinterpret_cast<void*>(0x7e1234567000), 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return nullptr;
  return static_cast<volatile char*>(page);
}

TEST(SignalHandlerDeathTest, CrashIsReportedInOrderThenAborts) {
  volatile char* page = faultingPage();
  ASSERT_NE(page, nullptr);
  ASSERT_GT(reinterpret_cast<uintptr_t>(page), UINT32_MAX);
  char address[32];
  // The offset matches the read of page[16] below, so the report must give the exact address and
  // not the start of the page: a page at 7e1234567000 gives 7e1234567010.
  snprintf(address, sizeof address, "%" PRIxPTR, reinterpret_cast<uintptr_t>(page) + 16);
  std::string expected = std::string(
                             "nolock:3\\|Intercepted SIGSEGV \\(11\\) signal, aborting\n"
                             "nolock:3\\|Fault address is 0x") +
                         address +
                         "\n"
                         "nolock:3\\|Please report this failure to Veloq technical support with details\n"
                         "nolock:3\\|This is: test build 10\\.11\\.1\n"
                         "nolock:3\\|Backtrace should follow\\. If this shows a custom plugin, then please "
                         "investigate if there is a bug in the plugin\\.\n"
                         ".*\n"
                         "nolock:3\\|Will now dump core\n"
                         "callback 1 SIGSEGV\n"
                         "callback 2\n$";
  // The callbacks must run after the report and in the order of registration. The pattern is open
  // at the start but closed at the end, so nothing may follow the second callback.
  EXPECT_EXIT(
      {
        StderrLoggingService log(LoggingService::FATAL);
        signals_initialize2(&log, nullptr, "test build 10.11.1");
        registerCrashHandler(firstCallback);
        registerCrashHandler(secondCallback);
        (void)page[16];
      },
      testing::KilledBySignal(SIGABRT), expected);
  munmap(const_cast<char*>(page), 4096);
}

TEST(SignalHandlerDeathTest, CrashWithoutLogStillRunsCallbacksAndAborts) {
  // The pattern is anchored at both ends: without a logging service the callback's line is the
  // only output allowed.
  EXPECT_EXIT(
      {
        signals_initialize(nullptr, nullptr);
        registerCrashHandler(secondCallback);
        raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGABRT), "^callback 2\n$");
}

TEST(SignalHandlerDeathTest, LevelBelowFatalWritesNoReport) {
  // An empty standard error is required, so at this threshold even the first report line is held
  // back, yet the child still aborts.
  EXPECT_EXIT(
      {
        StderrLoggingService log(LoggingService::CRIT);
        signals_initialize(&log, nullptr);
        raise(SIGILL);
      },
      testing::KilledBySignal(SIGABRT), "^$");
}

TEST(SignalHandlerDeathTest, FaultInCrashCallbackAbortsWithoutSecondReport) {
  // Calling this here also creates the mapping before the crash, so the handler does not have to
  // run tmpfile and mmap itself.
  ASSERT_NE(unbackedPage(), nullptr);
  EXPECT_EXIT(
      {
        StderrLoggingService log(LoggingService::FATAL);
        signals_initialize(&log, nullptr);
        registerCrashHandler(faultingCallback);
        registerCrashHandler(secondCallback);
        raise(SIGSEGV);
      },
      testing::KilledBySignal(kNestedFaultEnd),
      testing::AllOf(testing::HasSubstr("Intercepted SIGSEGV (11) signal, aborting"),
                     testing::Not(testing::HasSubstr("SIGBUS")), testing::Not(testing::HasSubstr("callback 2"))));
}

TEST(SignalHandlerDeathTest, FaultDuringReportAbortsInsteadOfHanging) {
  ASSERT_NE(unbackedPage(), nullptr);
  // The first report line gets out and the second faults. The closing anchor shows that neither
  // the rest of the report nor the callback follows.
  EXPECT_EXIT(
      {
        StderrLoggingService log(LoggingService::FATAL);
        log.faultOn = "Fault address";
        signals_initialize(&log, nullptr);
        registerCrashHandler(secondCallback);
        raise(SIGSEGV);
      },
      testing::KilledBySignal(kNestedFaultEnd), "^nolock:3\\|Intercepted SIGSEGV \\(11\\) signal, aborting\n$");
}

TEST(SignalHandlerDeathTest, CpuLimitExitsWithStatusOne) {
  // Running out of CPU time is not treated as a crash: the child must exit with status 1 and not
  // die of SIGABRT.
  EXPECT_EXIT(
      {
        StderrLoggingService log(LoggingService::FATAL);
        signals_initialize(&log, nullptr);
        raise(SIGXCPU);
      },
      testing::ExitedWithCode(1),
      "^nolock:3\\|Intercepted SIGXCPU \\(24\\) signal, exiting\n"
      "nolock:3\\|Exceeded CPU time limits - see getrlimit\\(2\\)\n$");
}

// The line from the atexit function is the real proof: _exit(1) would give the same status but
// skip it.
TEST(SignalHandlerDeathTest, ExitHandlerExitsNormallyWithStatusOne) {
  // Called directly: exit handlers and destructors are not signal-safe, which
  // a thread sanitizer reports when they run inside a real signal.
  EXPECT_EXIT(
      {
        atexit([] { writeStderr("exit handlers ran\n"); });
        exitHandler(SIGTERM);
      },
      testing::ExitedWithCode(1), "^exit handlers ran\n$");
}

}  // namespace
}  // namespace com::veloq
