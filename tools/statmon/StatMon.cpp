/*
 * Reads the command line, connects to an engine for monitoring, and prints its status until a
 * count, a failed write, an exception or Control-C ends the loop. The work runs as a chain of
 * guarded phases: library set-up, connect, open the output, poll, disconnect, shut down. Control-C
 * travels from the signal handler through a relay to the handler object published in SigHandler,
 * whose thread sets a stop flag under the mutex shared with the poll loop. That object must exist
 * before the loop starts, and its thread is joined before polling returns.
 */
#include "statmon/StatMon.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/AnswerLimit.h"
#include "common/InterruptRelay.h"
#include "common/PortOption.h"
#include "common/SystemReason.h"
#include "common/ToolBanner.h"
#include "common/UnreadArgument.h"
#include "engineclient/EngineException.h"
#include "logging/ClientLogging.h"
#include "platform/Platform.h"
#include "platform/WholeNumber.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "threads/Thread.h"
#include "vqengineclient/EngineClient.h"
#include "vqengineclient/EngineStatus.h"

// The tool's console output (usage, progress, failures on the error stream,
// status on its output) is its product, not logging.

namespace com::veloq::tools::statmon {

namespace {

constexpr const char* kTool = "statmon";
// How long a Control-C leaves the tool to end its poll and disconnect: an
// engine that answers within it ends the run as asked; one that does not
// (stopped) does not hold the tool longer.
constexpr unsigned kDisconnectGraceMs = 1000;

// Null until pollForStatus stores its handler, so a Control-C before then ends the tool without a
// grace period. It is never reset, which works because the handler is never deleted. It is atomic
// because the relay's callback reads what the polling thread writes.
std::atomic<me_watch_sighandler*> SigHandler{nullptr};


// Does no more than post, since little else is allowed inside a signal handler; the locking,
// sleeping and printing belong to the callback that vq_main gives the relay.
void SigIntHandler(int) { InterruptRelay::post(); }

const char* const kOptionLines[] = {
    "    -h | --help                This message",
    "    -n | --hostname <host>     Connect to an engine on <host>",
    "    -p | --port <port>         Engine is listening on <port>",
    "    -i | --interval <ms>       Poll every <ms> milliseconds",
    "    -f | --filename <file>     Write to <file> instead of to standard out",
    "    -r | --raw                 Raw (i.e. parser friendly) output",
    "    -a | --all                 Includes user set values",
    "    -t | --title               Add header to output (Raw mode only)",
    "    -o | --once                Poll once then exit",
    "    -v | --verbose             Be more verbose",
    "    -V | --version             Print program version info",
};

// Serves both the usage text and the search for known options when an argument is refused, so an
// option missing here is missing from both. The 31 matches the characters before each description
// above: "    -h | --help" is 15, followed by 16 blanks.
std::string usageOptionLines() {
  std::string text;
  for (const char* line : kOptionLines) text += std::string(line) + "\n";
  return text + answerUsageLine(31) + "\n";
}

}  // namespace

void printUsage(bool raw, int port) {
  std::ostream& e = std::cerr;
  e << std::endl << "Veloq " << kTool << " v" << versionBanner() << std::endl << legalNotice();
  e << std::endl << "Usage: " << kTool << " [ options ]" << std::endl;
  e << std::endl << "To periodically poll status from a zavuvivivu." << std::endl;
  e << std::endl << "Where options include:" << std::endl;
  e << usageOptionLines() << std::endl;
  if (raw) {
    e << "Column headings in raw mode excluding user columns are: " << std::endl
      << engine::EngineStatus::getRawHeader() << std::endl;
  }
  // Port 0 stands for a value that could not be used, so "-p 70000 --help" prints the usage with
  // this range line and still exits with 0.
  if (port < 1 || port > 65535) e << std::endl << "Port number must be between 1 and 65535" << std::endl << std::endl;
}

// The engine pointer and the stream are borrowed: both must outlive the polling, and the caller
// disconnects and closes them. A loops value of zero or less means no limit.
me_watch::me_watch(engine::EngineManagement* engine, uint64_t interval, std::ostream& out, bool verbose, bool raw,
                   bool title, bool all, int loops)
    : engine_(engine), interval_(interval), out_(out), verbose_(verbose), raw_(raw), all_(all), loops_(loops),
      title_(title) {
  if (verbose_) std::cerr << kTool << " starting..." << std::endl;
}

me_watch::~me_watch() {
  if (verbose_) std::cerr << kTool << " done" << std::endl;
}

void me_watch::pollForStatus() {
  // Live until the process ends: a late Control-C still reaches the handler.
  auto* mutex = new Mutex("me_watch::pollForStatus");
  auto* condition = new Condition(*mutex);
  auto* stop = new bool(false);
  // The constructor already starts the thread that waits for a stop, so from here each way out
  // must go through cleanup to join it.
  auto* handler = new me_watch_sighandler(mutex, condition, stop);
  SigHandler = handler;
  static const std::string banner = std::string("Veloq ") + kTool + " v" + versionBanner();
  signals_initialize2(nullptr, handler, banner.c_str());
  try {
    pollLoop(*stop, *mutex, *condition);
  } catch (...) {
    handler->cleanup();
    throw;
  }
  handler->cleanup();
}

void me_watch::pollLoop(bool& stop, Mutex& mutex, Condition& condition) {
  if (loops_ != 1) std::cerr << "Control-C to exit..." << std::endl;
  // The full header is asked of a status object, as it covers the user columns too, so one status
  // is fetched here ahead of the first row.
  if (title_ && raw_) {
    engine::EngineStatus status = engine_->getStatus();
    out_ << (all_ ? status.getRawHeaderAll() : engine::EngineStatus::getRawHeader()) << std::endl;
  }
  uint64_t previous = 0;
  bool firstPoll = true;
  int polls = 0;
  for (;;) {
    engine::EngineStatus status = engine_->getStatus();
    if (raw_) {
      out_ << (all_ ? status.getAllStatusValuesRaw() : status.getStandardStatusValuesRaw()) << std::endl;
    } else {
      out_ << (all_ ? status.getAllStatusValues() : status.getStandardStatusValues()) << std::endl;
      const uint64_t processed = status.getStatusIntValue("numProcessed");
      out_ << "Event rate over last interval: ";
      // The first poll has no earlier count to subtract, and a zero interval would divide by zero;
      // both print a dash.
      if (firstPoll || interval_ == 0) {
        out_ << "-";
        firstPoll = false;
      } else {
        // Divides by the configured interval, not by measured time. With an interval of 500 ms and
        // counts of 1000 and then 1250, this is 250 / 0.5, printed as "500.00 ev/s".
        const double rate = static_cast<double>(processed - previous) / (static_cast<double>(interval_) / 1000.0);
        out_ << std::fixed << std::setprecision(2) << rate << " ev/s";
      }
      out_ << std::endl;
      out_ << std::endl;
      previous = processed;
    }
    // Each std::endl above flushed the stream, so a full disk or closed pipe shows up in the same
    // round instead of after further polls.
    if (!out_) {
      std::cerr << "Failed to write status to output." << std::endl;
      return;
    }
    // With one loop this returns before any wait. With -1 the first test fails, so polls is not
    // counted up and cannot overflow in a long run.
    if (loops_ > 0 && ++polls >= loops_) return;
    mutex.lock();
    // A Control-C that came during the write ends the loop here, without
    // waiting out another interval.
    if (!stop) condition.timedwait(static_cast<unsigned long>(Platform::sysTime() + interval_));
    // Copied while the mutex is held, because the broadcast thread writes the flag under the same
    // mutex. A wake with the flag still false, such as the timeout, leads to the next poll.
    const bool stopped = stop;
    mutex.unlock();
    if (stopped) return;
  }
}

me_watch_sighandler::me_watch_sighandler(Mutex* mutex, Condition* condition, bool* stop)
    : mutex_(mutex), condition_(condition), semaphore_(0), stop_(stop) {
  // Started in the body, after the initialiser list has set the semaphore and the pointers the new
  // thread uses.
  thread_ = Thread::createThread(new ThreadHelper(&conditionBroadcastThread, this), false, ThreadAttr());
}

me_watch_sighandler::~me_watch_sighandler() = default;

void me_watch_sighandler::invoke(int) { semaphore_.post(); }

// The post releases the thread if no signal did; after a signal it merely leaves an extra count.
// Exchanging the id for 0 keeps a second call from joining the same thread twice.
void me_watch_sighandler::cleanup() {
  semaphore_.post();
  if (thread_ != 0) Thread::joinThread(std::exchange(thread_, 0));
}

void* me_watch_sighandler::conditionBroadcastThread(void* self) {
  auto* handler = static_cast<me_watch_sighandler*>(self);
  // One post is enough and the thread then ends. It cannot tell a signal from cleanup, but setting
  // the flag in the second case is harmless, as the loop has already returned.
  handler->semaphore_.wait();
  handler->mutex_->lock();
  *handler->stop_ = true;
  handler->condition_->broadcast();
  handler->mutex_->unlock();
  return nullptr;
}

namespace {

// The longest poll interval: a year, in milliseconds.
constexpr long long kLongestIntervalMs = 365LL * 24 * 3600 * 1000;

// The text fields point into argv or at literals and are not copied. The interval has 64 bits
// because the longest one allowed, 31,536,000,000 ms, does not fit in 32.
struct Arguments {
  const char* host = "localhost";
  int port = 15903;
  int64_t interval = 1000;
  const char* filename = nullptr;
  bool raw = false;
  bool userStat = false;
  bool rawHeader = false;
  bool once = false;
  bool verbose = false;
  bool debug = false;
  int answerSeconds = kDefaultAnswerSeconds;
};

bool is(const char* arg, const char* a, const char* b) { return std::strcmp(arg, a) == 0 || std::strcmp(arg, b) == 0; }

// The value of an option with a short form that takes attached text.
bool valueOf(int argc, char** argv, int& i, const char* shortForm, const char*& value) {
  // "-p15903" yields "15903" and leaves i alone; "-p 15903" and "--port 15903" take the next
  // argument and advance i past it. That argument is taken even if it looks like an option: "-f
  // -r" names a file "-r".
  const char* arg = argv[i];
  if (std::strncmp(arg, shortForm, 2) == 0 && std::strlen(arg) > 2) {
    value = arg + 2;
    return true;
  }
  if (i + 1 >= argc) return false;
  value = argv[++i];
  return true;
}

// The short form matches on two characters to allow attached text, as in "-i500". The long form
// must match whole, so "--interval=500" is an unknown option.
bool starts(const char* arg, const char* shortForm, const char* longForm) {
  return std::strncmp(arg, shortForm, 2) == 0 || std::strcmp(arg, longForm) == 0;
}

// Whether the command line is valid; when not, why names the argument that
// could not be read.
bool readArguments(int argc, char** argv, Arguments& a, std::string& why) {
  // The -p value as typed, for its refusal.
  const char* portText = "";
  auto refuse = [&](std::string text) {
    why = std::move(text);
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = nullptr;
    // The first -v sets verbose and a second one sets debug, so debug implies verbose. The two
    // must be separate arguments, as "-vv" does not match.
    if (is(arg, "-v", "--verbose")) {
      (a.verbose ? a.debug : a.verbose) = true;
    } else if (is(arg, "-V", "--version")) {
      std::cerr << kTool << " v" << versionBanner() << std::endl;
      std::exit(0);
    } else if (is(arg, "-h", "--help")) {
      // Acts at once on what has been read so far: "-r -h" lists the raw column headings, "-h -r"
      // does not.
      printUsage(a.raw, a.port);
      std::exit(0);
    } else if (is(arg, "-r", "--raw")) {
      a.raw = true;
    } else if (is(arg, "-a", "--all")) {
      a.userStat = true;
    } else if (is(arg, "-t", "--title")) {
      a.rawHeader = true;
    } else if (is(arg, "-o", "--once")) {
      a.once = true;
    } else if (std::strcmp(arg, kAnswerOption) == 0) {
      if (i + 1 >= argc) return refuse(missingValue(arg));
      value = argv[++i];
      a.answerSeconds = answerSecondsOf(value);
      if (a.answerSeconds == 0) return refuse(invalidAnswerSeconds(value));
    } else if (starts(arg, "-p", "--port")) {
      if (!valueOf(argc, argv, i, "-p", value)) return refuse(missingValue(arg));
      // Refused once all are read, so that "-p 70000 --help" still helps.
      a.port = portOf(value);
      // A later -p replaces both the port and this text, so just the last one given decides
      // whether the port is refused.
      portText = value;
    } else if (starts(arg, "-n", "--hostname")) {
      if (!valueOf(argc, argv, i, "-n", a.host)) return refuse(missingValue(arg));
    } else if (starts(arg, "-f", "--filename")) {
      if (!valueOf(argc, argv, i, "-f", a.filename)) return refuse(missingValue(arg));
    } else if (starts(arg, "-i", "--interval")) {
      if (!valueOf(argc, argv, i, "-i", value)) return refuse(missingValue(arg));
      // At least a millisecond, or the polls would follow each other
      // without pause; at most a year, which the wait can still take.
      const std::optional<long long> interval = wholeInteger(value, 1, kLongestIntervalMs);
      if (!interval) return refuse(outOfRange("interval", value, std::strcmp(arg, "--interval") == 0 ? "--interval" : "-i", 1, kLongestIntervalMs));
      a.interval = *interval;
    } else {
      return refuse(unknownOption(arg, optionsNamedIn(usageOptionLines())));
    }
  }
  if (a.port == 0) return refuse(portRefusal(portText));
  // The header names the raw columns; a readable form has its own labels.
  if (a.rawHeader && !a.raw) return refuse("-t (--title) adds the header of raw output: give -r (--raw) with it");
  return true;
}

// Runs step under the phase's report; false when it failed.
template <typename Step>
bool phase(const char* text, Step step) {
  // The inner block turns any foreign exception into an EngineException, so that the outer one
  // reports every failure the same way and nothing escapes to the caller. The bare throw keeps an
  // engine exception's own message.
  try {
    try {
      step();
    } catch (const EngineException&) {
      throw;
    } catch (...) {
      throw EngineException("Caught non-engine exception in main()");
    }
    return true;
  } catch (const EngineException& e) {
    std::cerr << text << ": " << e.what() << std::endl;
    return false;
  }
}

}  // namespace

int vq_main(int argc, char** argv) {
  Arguments a;
  std::string why;
  if (!readArguments(argc, argv, a, why)) {
    std::cerr << why << std::endl;
    printUsage(a.raw, a.port);
    return 2;
  }
  const std::string endpoint = std::string(a.host) + ":" + std::to_string(a.port);
  // The relay is started before the signal handler is installed, so that a Control-C finds it
  // ready. The endpoint is captured by value, leaving the callback independent of this function's
  // locals.
  InterruptRelay::start([endpoint] {
    // The loop ends after this poll and the tool disconnects, which takes
    // an answering engine a moment: only one that does not answer within
    // the grace (or a Control-C before the loop runs) ends the tool here.
    if (me_watch_sighandler* handler = SigHandler.load()) {
      handler->invoke(SIGINT);
      Thread::sleep(kDisconnectGraceMs);
    }
    endInterrupted(std::string(kTool) + ": interrupted while waiting for the engine on " + endpoint);
  });
  setupHandler(SIGINT, &SigIntHandler);
  if (!phase("Failed to initialise engine library", [&] {
        if (a.debug) {
          setLogLevel(logging::LoggingService::DEBUG);
        } else if (a.verbose) {
          setLogLevel(logging::LoggingService::INFO);
        }
        engine::engineInit(kTool);
        applyAnswerLimit(a.answerSeconds);
      }))
    return 1;
  // Reports its own failure but leaves the exit status as it was.
  auto shutdown = [] { phase("Failed to shutdown engine library", [] { engine::engineShutdown(); }); };
  engine::EngineManagement* connection = nullptr;
  if (!phase("Failed to connect to engine", [&] {
        connection = engine::connectToEngineMonitorOnly(a.host, static_cast<unsigned short>(a.port), nullptr);
        if (connection == nullptr) throw EngineException("Failed to connect to engine");
      })) {
    shutdown();
    return 1;
  }
  int status = 0;
  std::unique_ptr<std::ofstream> file;
  if (!phase("Failed to open file", [&] {
        // Without a file name the phase succeeds and file stays null, which later selects standard
        // output.
        if (a.filename == nullptr) return;
        // Cleared first so that an error left by an earlier call is not reported as the reason,
        // and copied right after the open, before another call can change it.
        errno = 0;
        file.reset(Platform::openOFStreamUTF8(a.filename, true, false));
        if (file == nullptr || !*file) {
          const int error = errno;
          throw EngineException(withSystemReason(a.filename, error).c_str());
        }
      })) {
    // Sets the status instead of returning, so that the connection made above is still closed
    // below.
    status = 2;
  } else if (!phase("Status monitor failed", [&] {
               std::ostream& out = file != nullptr ? static_cast<std::ostream&>(*file) : std::cout;
               me_watch watch(connection, static_cast<uint64_t>(a.interval), out, a.verbose, a.raw, a.rawHeader,
                              a.userStat, a.once ? 1 : -1);
               watch.pollForStatus();
               if (file != nullptr) {
                 file->flush();
                 file->close();
                 // The watch still refers to this stream, but its destructor writes to the error
                 // stream alone. If polling throws, these lines are skipped and the unique_ptr
                 // closes the file when vq_main returns.
                 file.reset();
               }
             })) {
    status = 2;
  }
  // The library is shut down only after a successful disconnect; a failed one is reported and does
  // not change the status.
  if (phase("Failed to disconnect from engine", [&] { engine::disconnectFromEngine(connection); })) shutdown();
  return status;
}

}  // namespace com::veloq::tools::statmon
