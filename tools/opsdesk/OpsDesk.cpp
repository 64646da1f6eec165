#include "opsdesk/OpsDesk.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/AnswerLimit.h"
#include "common/PortOption.h"
#include "common/InterruptRelay.h"
#include "common/SystemReason.h"
#include "common/ToolBanner.h"
#include "common/UnreadArgument.h"
#include "engineclient/EngineException.h"
#include "engineclient/TextConversion.h"
#include "http/HTTPClientConnector.h"
#include "management/GenericComponentManagement.h"
#include "opsdesk/StartLog.h"
#include "platform/Platform.h"
#include "platform/WholeNumber.h"
#include "threads/Thread.h"
#include "vqengineclient/EngineClient.h"

// The tool's console output (results on its output, usage and failures on
// the error stream) is its product, not logging.

namespace com::veloq::tools::opsdesk {

using generic_component::GenericComponentConnection;
using generic_component::GenericComponentConnectionSet;
using generic_component::GenericComponentInfo;
using generic_component::GenericComponentInfoTuple;
using generic_component::GenericComponentLogLevel;
using generic_component::GenericComponentManagement;
using generic_component::GenericComponentManagementException;
using generic_component::GenericComponentReceiver;
using generic_component::GenericComponentSender;
using generic_component::NoAnswerException;
using generic_component::NotAComponentException;
using generic_component::RefusedForNowException;

namespace {

constexpr const char* kTool = "opsdesk";
// How long a Control-C leaves the library to close its connections: short,
// since the tool is to end at once.
constexpr unsigned kShutdownGraceMs = 250;
// A try of -W's wait given less than this says more of the time left than
// of the peer.
constexpr unsigned kShortestTryMs = 100;
// How long a request's failure waits for the --pid process to end, when it
// may be ending: a loaded machine takes a while to end a server.
constexpr unsigned kEndingGraceMs = 5000;

me_sighandler* SigHandler = nullptr;

void SigIntHandler(int signal) {
  if (SigHandler != nullptr) SigHandler->invoke(signal);
}

// The command line's values.
struct Options {
  const char* host = "localhost";
  int port = 15903;
  bool verbose = false;
  bool convert = false;
  const char* fileoutName = nullptr;
  bool waitForUp = false;
  int waitForSeconds = 0;
  long serverPid = 0;             // --pid: the process the component must be
  const char* serverLog = nullptr;  // --log: where that process logs
  int answerSeconds = kDefaultAnswerSeconds;
  bool pingWhileUp = false;
  bool doDeepPing = false;
  bool doSetLogLevel = false;
  GenericComponentLogLevel logLevel = generic_component::GenericComponentLogLevel(0);
  bool queries[18] = {};
  std::vector<const char*> categories;
  message::ComponentIDTuple disconnectRxId, disconnectSxId;
  const char* disconnectRxReason = nullptr;
  const char* disconnectSxReason = nullptr;
  const char* setLogFile = nullptr;
  bool doReopenLog = false, doRotateLogs = false;
  bool doUnsetAppLogFile = false, doUnsetAppLogLevel = false, doGetAppLogFile = false, doGetAppLogLevel = false;
  const char* appPackage = nullptr;
  const char* setAppLogFile = nullptr;
  const char* setAppLogLevel = nullptr;
  bool doDoRequest = false;
  std::string requestType;
  std::vector<std::string> requestArgs;
  const char* shutdownReason = nullptr;
  bool optionsOK = false;
};

// The eighteen queries, in the order they run (and "-a" sets them).
struct Query {
  const char* shortForm;
  const char* longForm;
  const char* progress;
  const char* label;
  const char* failure;
  std::function<void(std::ostream&, GenericComponentManagement&)> ask;
};

const std::vector<Query>& queries() {
  static const std::vector<Query> table = {
      {"-N", "--getname", "Getting component name...", "Component name:    ", "Get component name: ",
       [](std::ostream& o, GenericComponentManagement& c) { o << c.getName(); }},
      {"-T", "--gettype", "Getting component type...", "Component type:    ", "Get component type: ",
       [](std::ostream& o, GenericComponentManagement& c) { o << c.getType(); }},
      {"-M", "--getuptime", "Getting component uptime...", "Component uptime:    ", "Component get uptime: ",
       [](std::ostream& o, GenericComponentManagement& c) { o << static_cast<uint64_t>(c.getUptime()); }},
      {"-Vm", "--getvmemory", "Getting component virtual memory...", "Component virtual memory:    ",
       "Component get virtual memory: ", [](std::ostream& o, GenericComponentManagement& c) { o << c.getVMemory(); }},
      {"-Pm", "--getpmemory", "Getting component physical memory...", "Component physical memory:    ",
       "Component get physical memory: ",
       [](std::ostream& o, GenericComponentManagement& c) { o << c.getPMemory(); }},
      {"-Y", "--getphysical", "Getting physical ID...", "Physical ID:       ", "Get physical ID: ",
       [](std::ostream& o, GenericComponentManagement& c) { o << static_cast<uint64_t>(c.getPhysicalId()); }},
      {"-L", "--getlogical", "Getting logical ID...", "Logical ID:        ", "Get logical ID: ",
       [](std::ostream& o, GenericComponentManagement& c) { o << static_cast<uint64_t>(c.getLogicalId()); }},
      {"-O", "--getloglevel", "Getting log level...", "Log level:         ", "Get log level: ",
       [](std::ostream& o, GenericComponentManagement& c) {
         o << generic_component::logLevelToString(c.getLogLevel());
       }},
      {"-C", "--getversion", "Getting component version...", "Component version: ", "Get component version: ",
       [](std::ostream& o, GenericComponentManagement& c) { o << c.getComponentVersion(); }},
      {"-R", "--getproduct", "Getting product version...", "Product version:   ", "Get product version: ",
       [](std::ostream& o, GenericComponentManagement& c) { o << c.getProductVersion(); }},
      {"-B", "--getbuild", "Getting build number...", "Build number:      ", "Get build number: ",
       [](std::ostream& o, GenericComponentManagement& c) { o << c.getBuildNumber(); }},
      {"-F", "--getplatform", "Getting build platform...", "Build platform:    ", "Get build platform: ",
       [](std::ostream& o, GenericComponentManagement& c) { o << c.getBuildPlatform(); }},
      {"-P", "--getpid", "Getting process ID...", "Process ID:        ", "Get process ID: ",
       [](std::ostream& o, GenericComponentManagement& c) { o << static_cast<uint32_t>(c.getPID()); }},
      {"-H", "--gethostname", "Getting hostname...", "Hostname:          ", "Get remote hostname: ",
       [](std::ostream& o, GenericComponentManagement& c) { o << c.getHostname(); }},
      {"-U", "--getusername", "Getting username...", "Username:          ", "Get username: ",
       [](std::ostream& o, GenericComponentManagement& c) { o << c.getUsername(); }},
      {"-D", "--getdirectory", "Getting working directory...", "Working directory: ", "Get working directory: ",
       [](std::ostream& o, GenericComponentManagement& c) { o << c.getCurrentDirectory(); }},
      {"-E", "--getport", "Getting remote port...", "Remote port:       ", "Get remote port: ",
       [](std::ostream& o, GenericComponentManagement& c) { o << c.getPort(); }},
      {"-c", "--getconnections", "Getting connections...", "", "Get connections: ",
       [](std::ostream& o, GenericComponentManagement& c) {
         std::unique_ptr<GenericComponentConnectionSet> set(c.getConnections());
         o << "Connections:\n";
         for (int i = 0; i < set->nSenders(); ++i) o << set->getSender(i);
         for (int i = 0; i < set->nReceivers(); ++i) o << set->getReceiver(i);
       }},
  };
  return table;
}

struct UsageLine {
  const char* option;
  const char* text;
};

const UsageLine kUsage[] = {
    {"-V | --version", "Print program version info"},
    {"-h | --help", "Display this message"},
    {"-v | --verbose", "Be more verbose"},
    {"-u | --utf8", "Write output in UTF8"},
    {"-o | --output <filename>", "Write output to file <filename>"},
    {"-n | --hostname <host>", "Connect to a component on <host>"},
    {"-p | --port <port>", "Component is listening on <port>"},
    {"-w | --wait", "Wait forever for component to start"},
    {"-W | --waitFor <num>", "Wait <num> seconds for component to start"},
    {"--pid <pid>", "Only the component that is process <pid>: fail once that process ends"},
    {"--log <file>", "With --pid: the process logs to <file>; print the errors of its last start if it ends"},
    {"--timeout <num>", kAnswerOptionUsage},
    {"-N | --getname", "Get the name of the component"},
    {"-T | --gettype", "Get the type of the component"},
    {"-M | --getuptime", "Get the uptime of the component (ms)"},
    {"-Vm| --getvmemory", "Get the virtual memory usage of the component (MB)"},
    {"-Pm| --getpmemory", "Get the physical memory usage of the component (MB)"},
    {"-Y | --getphysical", "Get the physical ID of the component"},
    {"-L | --getlogical", "Get the logical ID of the component"},
    {"-O | --getloglevel", "Get the log level of the component"},
    {"-C | --getversion", "Get the version of the component"},
    {"-R | --getproduct", "Get the product version of the component"},
    {"-B | --getbuild", "Get the build number of the component"},
    {"-F | --getplatform", "Get the build platform of the component"},
    {"-P | --getpid", "Get the process ID of the component"},
    {"-H | --gethostname", "Get the hostname of the component"},
    {"-U | --getusername", "Get the username of the component"},
    {"-D | --getdirectory", "Get the working (current) directory of the component"},
    {"-E | --getport", "Get the port of the component"},
    {"-c | --getconnections", "Get all the connections to the component"},
    {"-a | --getall", "Get all of the above values"},
    {"-xs| --disconnectsender <id:id> <reason>", "Disconnect sender with id tuple <id:id>"},
    {"-xr| --disconnectreceiver <id:id> <reason>", "Disconnect receiver with id tuple <id:id>"},
    {"-I | --getinfo <category>", "Get component-specific info for <category>"},
    {"", "Use empty string to get all available categories"},
    {"", "Multiple -I options may be specified"},
    {"-d | --deepping", "Deep-ping the component"},
    {"-l | --setloglevel <level>", "Set logging verbosity to <level>. Available levels"},
    {"", "are TRACE, DEBUG, INFO, WARN, ERROR, FATAL, CRIT and OFF"},
    {"-r | --dorequest <type> <arg>*", "Send component-specific request"},
    {"-s | --shutdown <why>", "Shutdown the component with reason <why>"},
    {"--setLogFile <path>", "Set the log file of the component"},
    {"--rotateLogs", "Rotate all the log files"},
    {"--setApplicationLogLevel [package=]<level>", "Set the log level for application log messages (per-package)"},
    {"--setApplicationLogFile [package=]<path>", "Set the log file for application log messages (per-package)"},
    {"--unsetApplicationLogLevel <package>", "Unset the application log level for this package"},
    {"--unsetApplicationLogFile <package>", "Unset the application log file for this package"},
    {"--unsetRootApplicationLogLevel", "Unset the root application log level"},
    {"--unsetRootApplicationLogFile", "Unset the root application log file"},
    {"--getApplicationLogLevel <package>", "Get the application log level for this package"},
    {"--getApplicationLogFile <package>", "Get the application log file for this package"},
    {"--getRootApplicationLogLevel", "Get the root application log level"},
    {"--getRootApplicationLogFile", "Get the root application log file"},
};

bool is(const char* arg, const char* a, const char* b = nullptr) {
  return std::strcmp(arg, a) == 0 || (b != nullptr && std::strcmp(arg, b) == 0);
}

// A whole number from 1 to INT_MAX that text spells; 0 when it spells none.
int positiveOf(const char* text) { return static_cast<int>(wholeInteger(text, 1, INT_MAX).value_or(0)); }

// The option names of the usage text, for the refusal of one mistyped.
std::vector<std::string> knownOptions() {
  std::string columns;
  for (const UsageLine& line : kUsage) columns += std::string(line.option) + "\n";
  return optionsNamedIn(columns);
}

// The names the log level may take, from the most verbose, as the usage
// lists them: FORCE, which marks lines that are always written, is taken
// but not offered.
std::vector<std::string> levelNames() {
  std::vector<std::string> names;
  for (int level = generic_component::LOGLEVEL_TRACE; level >= generic_component::LOGLEVEL_OFF; --level) {
    if (level == generic_component::LOGLEVEL_FORCE) continue;
    names.emplace_back(generic_component::logLevelToString(static_cast<GenericComponentLogLevel>(level)));
  }
  return names;
}

// The parts of value between its equals signs, empty parts kept.
std::vector<std::string> splitAtEquals(const std::string& value) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = value.find('=', start);
    parts.push_back(value.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Whether the command line is accepted; when not, why names the argument
// that could not be read. Exits for -h and -V.
bool readArguments(int argc, char** argv, Options& o, std::string& why) {
  // The -p value as typed, for its refusal.
  const char* portText = "";
  auto refuse = [&](std::string text) {
    why = std::move(text);
    return false;
  };
  int i = 1;
  auto next = [&](const char*& out) {
    if (i + 1 >= argc) return false;
    out = argv[++i];
    return true;
  };
  // A prefix option: attached text or the next argument.
  auto prefixed = [&](const char* prefix, const char*& out) {
    const char* arg = argv[i];
    const size_t n = std::strlen(prefix);
    if (std::strlen(arg) > n) {
      out = arg + n;
      return true;
    }
    return next(out);
  };
  auto begins = [&](const char* prefix) { return std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0; };
  for (; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = nullptr;
    bool action = true;
    if (is(arg, "-V", "--version")) {
      std::cerr << kTool << " v" << versionBanner() << std::endl;
      std::exit(0);
    } else if (is(arg, "-v", "--verbose")) {
      o.verbose = true;
      action = false;
    } else if (is(arg, "-u", "--utf8")) {
      o.convert = true;
      action = false;
    } else if (begins("-o") || is(arg, "--output")) {
      if (!(is(arg, "--output") ? next(value) : prefixed("-o", value))) return refuse(missingValue(arg));
      o.fileoutName = value;
      action = false;
    } else if (is(arg, "-h", "--help")) {
      printUsage(o.port);
      std::exit(0);
    } else if (begins("-n") || is(arg, "--hostname")) {
      if (!(is(arg, "--hostname") ? next(o.host) : prefixed("-n", o.host))) return refuse(missingValue(arg));
      action = false;
    } else if (begins("-p") || is(arg, "--port")) {
      if (!(is(arg, "--port") ? next(value) : prefixed("-p", value))) return refuse(missingValue(arg));
      // Refused once all are read, so that "-p 70000 --help" still helps.
      o.port = portOf(value);
      portText = value;
      action = false;
    } else if (is(arg, "-w", "--wait")) {
      o.waitForUp = true;
    } else if (is(arg, "--pingWhileUp")) {
      o.pingWhileUp = true;
    } else if (begins("-W") || is(arg, "--waitFor")) {
      if (!(is(arg, "--waitFor") ? next(value) : prefixed("-W", value))) return refuse(missingValue(arg));
      o.waitForSeconds = positiveOf(value);
      if (o.waitForSeconds == 0) return refuse(outOfRange("number of seconds", value, is(arg, "--waitFor") ? "--waitFor" : "-W", 1, INT_MAX));
      o.waitForUp = true;
    } else if (is(arg, "--pid")) {
      if (!next(value)) return refuse(missingValue(arg));
      o.serverPid = positiveOf(value);
      if (o.serverPid <= 0) return refuse(invalidValue("process id", value));
      action = false;
    } else if (is(arg, "--log")) {
      if (!next(o.serverLog)) return refuse(missingValue(arg));
      action = false;
    } else if (is(arg, kAnswerOption)) {
      if (!next(value)) return refuse(missingValue(arg));
      o.answerSeconds = answerSecondsOf(value);
      if (o.answerSeconds == 0) return refuse(invalidAnswerSeconds(value));
      action = false;
    } else if (is(arg, "-a", "--getall")) {
      for (bool& q : o.queries) q = true;
    } else if (begins("-I") || is(arg, "--getinfo")) {
      if (!(is(arg, "--getinfo") ? next(value) : prefixed("-I", value))) return refuse(missingValue(arg));
      o.categories.push_back(*value == '\0' ? "categories" : value);
    } else if (is(arg, "-d", "--deepping")) {
      o.doDeepPing = true;
    } else if (begins("-s") || is(arg, "--shutdown")) {
      if (!(is(arg, "--shutdown") ? next(o.shutdownReason) : prefixed("-s", o.shutdownReason))) {
        return refuse(missingValue(arg));
      }
    } else if (begins("-l") || is(arg, "--setloglevel")) {
      if (!(is(arg, "--setloglevel") ? next(value) : prefixed("-l", value))) return refuse(missingValue(arg));
      o.logLevel = generic_component::stringToLogLevel(value);
      if (o.logLevel == 0) return refuse(unknownName("log level", value, levelNames()));
      o.doSetLogLevel = true;
    } else if (begins("-xr") || is(arg, "--disconnectreceiver") || begins("-xs") || is(arg, "--disconnectsender")) {
      const bool receiver = begins("-xr") || is(arg, "--disconnectreceiver");
      const bool longForm = arg[1] == '-';
      const char* reason = nullptr;
      if (!(longForm ? next(value) : prefixed(receiver ? "-xr" : "-xs", value)) || !next(reason)) {
        return refuse(missingValue(arg));
      }
      const message::ComponentIDTuple id{std::string(value)};
      // A tuple of no ids would be skipped without a word.
      if (id.physicalId == 0 || id.logicalId == 0) return refuse(invalidValue("id tuple", value));
      (receiver ? o.disconnectRxId : o.disconnectSxId) = id;
      (receiver ? o.disconnectRxReason : o.disconnectSxReason) = reason;
    } else if (is(arg, "--setLogFile")) {
      if (!next(o.setLogFile)) return refuse(missingValue(arg));
      // An empty name would be sent as one and logged to.
      if (*o.setLogFile == '\0') return refuse(invalidValue("path", "'' (empty)"));
    } else if (is(arg, "--reopenLog")) {
      o.doReopenLog = true;
    } else if (is(arg, "--rotateLogs")) {
      o.doRotateLogs = true;
    } else if (is(arg, "--setApplicationLogLevel")) {
      if (!next(o.setAppLogLevel)) return refuse(missingValue(arg));
      const std::vector<std::string> parts = splitAtEquals(o.setAppLogLevel);
      if (parts.size() > 2) return refuse(invalidValue("[package=]level", o.setAppLogLevel));
      if (generic_component::stringToLogLevel(parts.back().c_str()) == 0) {
        return refuse(unknownName("log level", parts.back(), levelNames()));
      }
    } else if (is(arg, "--setApplicationLogFile")) {
      if (!next(o.setAppLogFile)) return refuse(missingValue(arg));
      const std::vector<std::string> parts = splitAtEquals(o.setAppLogFile);
      if (parts.size() > 2) return refuse(invalidValue("[package=]path", o.setAppLogFile));
      if (parts.back().empty()) {
        return refuse(invalidValue("[package=]path", std::string(o.setAppLogFile) + " (the path is empty)"));
      }
    } else if (is(arg, "--getRootApplicationLogLevel")) {
      o.doGetAppLogLevel = true;
    } else if (is(arg, "--getApplicationLogLevel")) {
      if (!next(o.appPackage)) return refuse(missingValue(arg));
      o.doGetAppLogLevel = true;
    } else if (is(arg, "--unsetRootApplicationLogLevel")) {
      o.doUnsetAppLogLevel = true;
    } else if (is(arg, "--unsetApplicationLogLevel")) {
      if (!next(o.appPackage)) return refuse(missingValue(arg));
      o.doUnsetAppLogLevel = true;
    } else if (is(arg, "--getRootApplicationLogFile")) {
      o.doGetAppLogFile = true;
    } else if (is(arg, "--getApplicationLogFile")) {
      if (!next(o.appPackage)) return refuse(missingValue(arg));
      o.doGetAppLogFile = true;
    } else if (is(arg, "--unsetRootApplicationLogFile")) {
      o.doUnsetAppLogFile = true;
    } else if (is(arg, "--unsetApplicationLogFile")) {
      if (!next(o.appPackage)) return refuse(missingValue(arg));
      o.doUnsetAppLogFile = true;
    } else if (is(arg, "-r", "--dorequest")) {
      std::vector<std::string> collected;
      bool all = false;
      while (i + 1 < argc) {
        const char* a = argv[i + 1];
        if (!all && std::strcmp(a, "--") == 0) {
          all = true;
          ++i;
          continue;
        }
        if (!all && a[0] == '-') break;
        collected.emplace_back(a);
        ++i;
      }
      if (collected.empty()) return refuse(missingValue(arg));
      o.requestType = collected.front();
      o.requestArgs.assign(collected.begin() + 1, collected.end());
      o.doDoRequest = true;
    } else {
      bool matched = false;
      for (size_t q = 0; q < queries().size(); ++q) {
        if (is(arg, queries()[q].shortForm, queries()[q].longForm)) {
          o.queries[q] = true;
          matched = true;
          break;
        }
      }
      if (!matched) return refuse(unknownOption(arg, knownOptions()));
    }
    if (action) o.optionsOK = true;
  }
  if (o.port == 0) return refuse(portRefusal(portText));
  if (!o.optionsOK) return refuse("No action option given");
  // The log is read only for the process --pid waits for.
  if (o.serverLog != nullptr && o.serverPid == 0) return refuse("--log needs --pid: the log is of the process it waits for");
  return true;
}

// Moves the buffer's text to out, converted to the local code page unless
// -u asked for UTF-8; empties the buffer.
void output(std::ostream& out, std::ostringstream& buffer, bool convert) {
  const std::string text = buffer.str();
  buffer.str("");
  if (text.empty()) return;
  if (convert) {
    out << text;
  } else {
    char* local = convertFromUTF8(text.c_str());
    if (local == nullptr) {
      out.setstate(std::ios::badbit);
    } else {
      out << local;
      char8free(local);
    }
  }
  out.flush();
}

// The kernel's state letter of process pid ('R', 'S', 'T' for stopped, 'Z'
// for ended and not yet reaped...), '?' when it cannot be read, '\0' when
// the process is gone (also one this user may not signal).
char processState(long pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return '\0';
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '?';
  // "pid (name) state ...": the name may hold spaces and brackets.
  const size_t name = line.rfind(')');
  return name == std::string::npos || name + 2 >= line.size() ? '?' : line[name + 2];
}

// Whether process pid still runs: a zombie (ended, its parent not yet told)
// has ended.
bool processRuns(long pid) {
  const char state = processState(pid);
  return state != '\0' && state != 'Z';
}

// Whether process pid is stopped (SIGSTOP, Ctrl-Z): it answers nothing
// until it is continued. A tracer's stop ('t') is not: it passes without
// anyone continuing the process, as when a leak checker looks at a process
// that is ending (which then ends, and is named so) or a debugger steps it.
bool processStopped(long pid) { return processState(pid) == 'T'; }

// The --pid process, for the give-up check of a request's answer wait.
long awaitedPid = 0;
// Whether the component waited for answered that it was not ready yet.
bool answeredNotReady = false;

bool awaitedProcessGone() { return !processRuns(awaitedPid) || processStopped(awaitedPid); }

// The wait for the component, for the line a Control-C prints: when it
// began (0: no wait under way), on which endpoint, and the last try's
// failure.
std::atomic<uint64_t> waitBegan{0};
// Whether the connection to the component is being made (with or without
// a wait).
std::atomic<bool> connecting{false};
std::mutex waitMutex;
std::string waitEndpoint;
std::string waitFailure;

void noteWaitFailure(const std::string& failure) {
  std::lock_guard<std::mutex> held(waitMutex);
  waitFailure = failure;
}

// "12 s" of the time since began, to the second.
std::string waitedSince(uint64_t began) {
  const uint64_t now = Platform::sysTime();
  return std::to_string(now > began ? (now - began + 500) / 1000 : 0) + " s";
}

// What a Control-C cut short.
std::string interruptedLine() {
  const uint64_t began = waitBegan.load();
  std::string line = std::string(kTool) + ": interrupted";
  std::lock_guard<std::mutex> held(waitMutex);
  if (began == 0) {
    return connecting.load() ? line + " while connecting to the component on " + waitEndpoint + "; no action was taken"
                             : line;
  }
  line += " after waiting " + waitedSince(began) + " for the component on " + waitEndpoint;
  return line + (waitFailure.empty() ? "; nothing has answered yet" : "; the last try: " + waitFailure);
}

// The process of the component answering on the port, or 0 when none does.
// The question is a short one, asked once the --pid process has ended and
// the wait is over, so that process's end no longer cuts answers short.
uint32_t processOnThePort(const Options& o) {
  HTTPClientConnector::setGiveUpCheck(nullptr);
  HTTPClientConnector::setAnswerLimitMs(1000);
  try {
    GenericComponentManagement* connection =
        generic_component::connectToGenericComponentWithTimeout(o.host, static_cast<unsigned short>(o.port), 1000);
    uint32_t pid = 0;
    try {
      pid = static_cast<uint32_t>(connection->getPID());
    } catch (const GenericComponentManagementException&) {
    }
    generic_component::disconnectFromGenericComponent(connection);
    return pid;
  } catch (const GenericComponentManagementException&) {
    return 0;
  }
}

// Why waiting for process o.serverPid is over though no component of it
// answered; an ended process's port is asked once more who holds it.
std::string notTheServer(const Options& o, bool ended, uint32_t other) {
  if (ended && other == 0) other = processOnThePort(o);
  std::string why = "process " + std::to_string(o.serverPid) +
                    (!ended            ? " did not answer"
                     : answeredNotReady ? " ended before it was ready"
                                        : " ended before it answered") +
                    " on port " + std::to_string(o.port);
  if (other != 0 && other != static_cast<uint32_t>(o.serverPid)) {
    why += " (the component there is process " + std::to_string(other) + ")";
  }
  if (ended && o.serverLog != nullptr) {
    std::ifstream log(o.serverLog);
    const int error = errno;
    std::ostringstream text;
    if (log) text << log.rdbuf();
    const StartFailure failure = lastStartFailure(text.str(), static_cast<unsigned long>(o.serverPid));
    if (!log) {
      why += "; " + withSystemReason("its log " + std::string(o.serverLog) + " cannot be read", error);
    } else if (failure.otherProcess != 0) {
      why += "; its log " + std::string(o.serverLog) + " holds no start of it (its last start is process " +
             std::to_string(failure.otherProcess) + "'s)";
    } else if (!failure.lines.empty()) {
      why += "; its log " + std::string(o.serverLog) +
             (failure.errors    ? " holds these errors of its last start:"
              : failure.noStart ? " holds no start of it; it ends with:"
                                : " ends with:");
      for (const std::string& line : failure.lines) why += "\n" + line;
    }
  }
  return why;
}

// Why the wait for the --pid process ends now, or "" while it may still
// answer: it has ended, or it is stopped and cannot answer.
std::string awaitedProcessFailure(const Options& o, uint32_t other) {
  if (o.serverPid == 0) return "";
  if (!processRuns(o.serverPid)) return notTheServer(o, true, other);
  if (processStopped(o.serverPid)) {
    return "process " + std::to_string(o.serverPid) + " is stopped (SIGSTOP or Ctrl-Z), so it cannot answer on port " +
           std::to_string(o.port);
  }
  return "";
}

// Why a request to the --pid process failed when that process was ending:
// a server whose start fails after its port opened closes its connections
// as it ends, and the cause is in its log, not in the closed connection.
// Waits at most kEndingGraceMs for the process to end; "" when it runs on.
std::string endedDuringRequest(const Options& o) {
  if (o.serverPid == 0) return "";
  const uint64_t deadline = Platform::sysTime() + kEndingGraceMs;
  while (processRuns(o.serverPid) && Platform::sysTime() < deadline) Thread::sleep(20);
  return processRuns(o.serverPid) ? "" : notTheServer(o, true, 0);
}

// A component waited for is up once it is ready: one that answers its deep
// ping with "not yet" (still starting: a server reading its initialization
// list), or as not healthy (stopping: a start that failed after its port
// opened ends so), is let go and asked again, as one that does not answer
// yet is: a deep ping with no answer within what the wait had left (a
// loaded machine's, on a last try) says nothing of readiness. Any other
// answer of the deep ping is for the actions to report.
// A stop request needs no ready component: one that is stopping is taken
// as it is (stopRequested), and answers with the stop under way.
void awaitReady(GenericComponentManagement* connection, bool stopRequested) {
  try {
    if (!connection->deepPing() && !(stopRequested && connection->isStopping())) {
      throw RefusedForNowException("the component is stopping", 1);
    }
  } catch (const RefusedForNowException&) {
    answeredNotReady = true;
    generic_component::disconnectFromGenericComponent(connection);
    throw;
  } catch (const NoAnswerException&) {
    generic_component::disconnectFromGenericComponent(connection);
    throw;
  } catch (const GenericComponentManagementException&) {
  }
}

// Connects to the component on the port, waiting for it with -w and -W.
// With --pid only that process's component will do: one of another process
// on the port (a server left running there) is not it, and the wait ends as
// soon as the process ends or is stopped, however long -W allowed, also
// while a request waits for its answer. Each answer is awaited for at most
// --timeout, and for no longer than what is left of -W. A definite answer
// (the peer is not a component) ends the wait at once; a peer that closes
// the connection without answering is tried again, since a component that
// is starting may do so too, and so is one that says it is not ready yet
// (awaitReady). A wait that gives up says after how long, with the last
// try's failure.
GenericComponentManagement* connectWithWaiting(const Options& o) {
  const uint64_t began = Platform::sysTime();
  const uint64_t deadline = began + static_cast<uint64_t>(o.waitForSeconds) * 1000;
  const unsigned answerMs = static_cast<unsigned>(o.answerSeconds) * 1000U;
  const std::string endpoint = std::string(o.host) + ":" + std::to_string(o.port);
  uint32_t other = 0;  // the process of a component that answered instead
  awaitedPid = o.serverPid;
  if (o.serverPid != 0) HTTPClientConnector::setGiveUpCheck(&awaitedProcessGone);
  {
    std::lock_guard<std::mutex> held(waitMutex);
    waitEndpoint = endpoint;
    if (o.waitForUp) waitBegan.store(began);
    connecting.store(true);
  }
  struct WaitOver {
    ~WaitOver() {
      waitBegan.store(0);
      connecting.store(false);
    }
  } over;
  bool unanswered = false;  // the last try took the connection but had no answer
  unsigned pauseMs = 0;     // what a refusing component asked to be left alone for
  // The cause of the last try that had time enough to find one: a try left
  // with a sliver of -W ends on that sliver (a name lookup or a connect
  // that could not be made in it), not on what the peer does.
  std::string cause;
  for (;;) {
    const uint64_t t0 = Platform::sysTime();
    const unsigned int timeout =
        o.waitForSeconds == 0 ? 0 : deadline > t0 ? static_cast<unsigned int>(deadline - t0) : 1;
    HTTPClientConnector::setAnswerLimitMs(timeout == 0 ? answerMs : std::min(answerMs, timeout));
    if (const std::string gone = awaitedProcessFailure(o, other); !gone.empty()) {
      throw GenericComponentManagementException(gone.c_str());
    }
    std::string failure;
    try {
      GenericComponentManagement* connection = generic_component::connectToGenericComponentWithTimeout(
          o.host, static_cast<unsigned short>(o.port), timeout);
      if (o.serverPid == 0) {
        if (o.waitForUp) awaitReady(connection, o.shutdownReason != nullptr);
        HTTPClientConnector::setAnswerLimitMs(answerMs);
        return connection;
      }
      try {
        other = static_cast<uint32_t>(connection->getPID());
      } catch (...) {
        generic_component::disconnectFromGenericComponent(connection);
        throw;
      }
      if (other == static_cast<uint32_t>(o.serverPid)) {
        if (o.waitForUp) awaitReady(connection, o.shutdownReason != nullptr);
        HTTPClientConnector::setAnswerLimitMs(answerMs);
        return connection;
      }
      generic_component::disconnectFromGenericComponent(connection);
      failure = notTheServer(o, false, other);
      if (!o.waitForUp) throw GenericComponentManagementException(failure.c_str());
    } catch (const NotAComponentException&) {
      throw;
    } catch (const GenericComponentManagementException& e) {
      if (const std::string gone = awaitedProcessFailure(o, other); !gone.empty()) {
        throw GenericComponentManagementException(gone.c_str());
      }
      if (!o.waitForUp) throw;
      failure = e.what();
      unanswered = dynamic_cast<const NoAnswerException*>(&e) != nullptr;
      const auto* refused = dynamic_cast<const RefusedForNowException*>(&e);
      pauseMs = refused != nullptr ? refused->retryAfterSeconds() * 1000U : 0;
    }
    noteWaitFailure(failure);
    if (cause.empty() || timeout == 0 || timeout >= kShortestTryMs) {
      // The --pid process itself answered: what it said is the cause.
      cause = other != 0 && other != static_cast<uint32_t>(o.serverPid) ? notTheServer(o, false, other)
              : unanswered ? "it took the connection but no answer came"
                           : failure;
    }
    const uint64_t now = Platform::sysTime();
    if (o.waitForSeconds > 0 && now >= deadline) {
      // The last try had only what was left of -W: the wait as a whole is
      // what the user asked for.
      throw GenericComponentManagementException(
          ("gave up after waiting " + waitedSince(began) + " (-W " + std::to_string(o.waitForSeconds) + ") for " +
           endpoint + ": " + cause)
              .c_str());
    }
    // A component that refused this client for now asked for a pause;
    // the wait's end is not put off by it.
    const uint64_t pause = std::max<uint64_t>(pauseMs, 20);
    const uint64_t resume = std::min<uint64_t>(t0 + pause, o.waitForSeconds > 0 ? deadline : UINT64_MAX);
    if (now < resume) Thread::sleep(static_cast<unsigned long>(resume - now));
  }
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : separator) + parts[i];
  return text;
}

}  // namespace

void printUsage(int port) {
  std::ostream& e = std::cerr;
  e << std::endl << "Veloq " << kTool << " v" << versionBanner() << std::endl << legalNotice();
  e << std::endl << "Usage: " << kTool << " [ options ] " << std::endl;
  e << std::endl << "Where options include:" << std::endl;
  for (const UsageLine& line : kUsage) {
    std::string text = std::string(" ") + line.option;
    if (text.size() < 45) text.append(45 - text.size(), ' ');
    if (*line.option == '\0') text = std::string(45, ' ');
    e << text << line.text << std::endl;
  }
  e << std::endl;
  if (port < 1 || port > 65535) e << std::endl << "Port number must be between 1 and 65535" << std::endl << std::endl;
}

void me_sighandler::invoke(int) { InterruptRelay::post(); }

std::ostream& operator<<(std::ostream& out, GenericComponentConnection* connection) {
  out << connection->getName() << "\n";
  if (connection->getRemotePort() != 0)
    out << "    from " << connection->getRemoteHost() << ":" << connection->getRemotePort() << "\n";
  return out << "    with ids " << static_cast<uint64_t>(connection->getPhysicalId()) << "/"
             << static_cast<uint64_t>(connection->getLogicalId()) << "\n";
}

std::ostream& operator<<(std::ostream& out, GenericComponentSender* sender) {
  out << "Sender: " << static_cast<GenericComponentConnection*>(sender);
  return out << "\n\n";
}

std::ostream& operator<<(std::ostream& out, GenericComponentReceiver* receiver) {
  out << "Receiver: " << static_cast<GenericComponentConnection*>(receiver);
  const char* const* channels = receiver->getChannels();
  if (channels == nullptr || *channels == nullptr) {
    out << "    listening on (all)\n";
  } else {
    out << "    listening on ";
    for (const char* const* c = channels; *c != nullptr; ++c) out << (c == channels ? "" : ", ") << '"' << *c << '"';
    out << "\n";
  }
  return out << "    " << (receiver->isSlow() ? "Slow" : "Not slow") << ". "
             << (receiver->isDisconnectIfSlow() ? "Will disconnect if slow" : "Will block if slow") << "\n";
}

std::ostream& operator<<(std::ostream& out, GenericComponentInfoTuple* tuple) {
  return out << "    \"" << tuple->getName() << "\"=\"" << tuple->getValue() << "\"\n";
}

std::ostream& operator<<(std::ostream& out, GenericComponentInfo* info) {
  out << "Category \"" << info->getName() << "\"\n";
  for (GenericComponentInfoTuple** t = info->getData(); t != nullptr && *t != nullptr; ++t) out << *t;
  return out;
}

int vq_main(int argc, char** argv) {
  Options o;
  std::string why;
  if (!readArguments(argc, argv, o, why)) {
    std::cerr << why << std::endl << "Failed to parse arguments." << std::endl;
    printUsage(o.port);
    return 2;
  }
  std::ostringstream buffer;
  std::unique_ptr<std::ofstream> file;
  if (o.fileoutName != nullptr) {
    // An output file that cannot be opened is reported, not lost silently.
    errno = 0;
    file.reset(Platform::openOFStreamUTF8(o.fileoutName, true, true));
    if (file == nullptr || !*file) {
      const int error = errno;
      std::cerr << "Failed to open file: " << withSystemReason(o.fileoutName, error) << std::endl;
      return 2;
    }
    if (o.convert) *file << "\xEF\xBB\xBF";
  }
  std::ostream& out = file != nullptr ? static_cast<std::ostream&>(*file) : std::cout;
  auto toOut = [&] { output(out, buffer, o.convert); };
  auto toErr = [&] { output(std::cerr, buffer, o.convert); };

  int status = 2;
  bool initialised = false;
  GenericComponentManagement* connection = nullptr;
  const char* phase = "Failed to install shutdown signal handler";
  try {
    static me_sighandler handler;
    SigHandler = &handler;
    static const std::string banner = std::string(kTool) + " v" + versionBanner();
    signals_initialize2(nullptr, SigHandler, banner.c_str());
    InterruptRelay::start([] { endInterrupted(interruptedLine(), [] { engine::engineShutdown(); }, kShutdownGraceMs); });
    setupHandler(SIGINT, &SigIntHandler);
    setupHandler(SIGTERM, &SigIntHandler);

    phase = "Failed to initialise engine library";
    status = 1;
    engine::engineInit(kTool);
    initialised = true;
    if (o.verbose) {
      if (o.waitForSeconds > 0) {
        buffer << "Waiting " << o.waitForSeconds << "s for remote component to start...\n";
      } else if (o.waitForUp) {
        buffer << "Waiting for remote component to start...\n";
      } else {
        buffer << "Connecting to remote component...\n";
      }
      toOut();
    }
    phase = "Failed to connect to remote component";
    connection = connectWithWaiting(o);
    if (o.verbose) buffer << "Connected to remote component\n";
    toOut();

    phase = "Failed to perform requested management actions";
    status = 0;
    GenericComponentManagement& c = *connection;
    // One action: progress line, then its work; a management failure
    // sends what it wrote, with the failure line, to the error stream.
    auto act = [&](bool wanted, const std::string& progress, const char* failure, const std::function<void()>& work,
                   int failedStatus = 2) {
      if (!wanted) return;
      if (o.verbose && !progress.empty()) buffer << progress << "\n";
      try {
        work();
        toOut();
      } catch (const GenericComponentManagementException& e) {
        const std::string ended = endedDuringRequest(o);
        buffer << failure << (ended.empty() ? e.what() : ended) << "\n";
        toErr();
        // The --pid process ended under the request: that is the run's
        // failure, whatever the action.
        status = ended.empty() ? failedStatus : 1;
      }
    };
    act(o.doDeepPing || o.pingWhileUp, "Performing deep ping...", "Deep ping: ", [&] {
      const bool ok = c.deepPing();
      buffer << "Deep ping:         " << (ok ? "SUCCEEDED" : "FAILED") << "\n";
      if (!ok) status = 3;
    }, 3);
    act(o.doSetLogLevel,
        std::string("Setting log level to ") + generic_component::logLevelToString(o.logLevel) + "...",
        "Set log level: ", [&] { c.setLogLevel(o.logLevel); });
    for (size_t q = 0; q < queries().size(); ++q) {
      const Query& query = queries()[q];
      act(o.queries[q], query.progress, query.failure, [&] {
        buffer << query.label;
        query.ask(buffer, c);
        if (*query.label != '\0') buffer << "\n";
      });
    }
    auto disconnect = [&](const message::ComponentIDTuple& id, const char* reason, bool receiver) {
      act(id.physicalId != 0 && id.logicalId != 0 && reason != nullptr,
          "Disconnecting id= " + std::to_string(id.physicalId) + ":" + std::to_string(id.logicalId) +
              ", reason=" + (reason != nullptr ? reason : ""),
          receiver ? "Disconnect receiver: " : "Disconnect sender: ", [&] {
            const bool done = receiver ? c.disconnectReceiverByComponentId(id, reason)
                                       : c.disconnectSenderByComponentId(id, reason);
            buffer << (done ? "Successfully disconnected" : "Failed to disconnect")
                   << (receiver ? " receiver" : " sender") << "\n";
          });
    };
    disconnect(o.disconnectRxId, o.disconnectRxReason, true);
    disconnect(o.disconnectSxId, o.disconnectSxReason, false);
    {
      std::vector<std::string> names(o.categories.begin(), o.categories.end());
      act(!names.empty(),
          names.size() == 1 ? "Requesting info for category " + names[0] + "..."
                            : "Requesting info for categories " + joined(names, ",") + "...",
          "Get info: ", [&] {
            for (const std::string& name : names) {
              GenericComponentInfo* info = c.getInfo(name.c_str(), true);
              buffer << info;
              generic_component::deleteGenericComponentInfo(info);
            }
          });
    }
    // A request that changes a setting answers nothing when it is done; any
    // answer it gives is its refusal, and the run's failure.
    auto request = [&](bool wanted, const std::string& progress, const char* failure, const std::string& type,
                       const std::vector<std::string>& args, bool change = true) {
      act(wanted, progress, failure, [&] {
        const std::string answer = c.doRequest(type, args, kTool);
        if (change && !answer.empty()) throw GenericComponentManagementException(answer.c_str());
        buffer << answer << "\n";
      });
    };
    // "[package=]value" as the component takes it: the value, then the package.
    auto valueThenPackage = [](const char* text) {
      std::vector<std::string> parts = splitAtEquals(text != nullptr ? text : "");
      if (parts.size() == 2) std::swap(parts[0], parts[1]);
      return parts;
    };
    const std::string package = o.appPackage != nullptr ? o.appPackage : "root";
    std::vector<std::string> packageArgs;
    if (o.appPackage != nullptr) packageArgs.emplace_back(o.appPackage);
    request(o.setLogFile != nullptr, std::string("Setting log file to ") + (o.setLogFile ? o.setLogFile : ""),
            "Set log file: ", "setLogFile", {o.setLogFile ? o.setLogFile : ""});
    request(o.doReopenLog, "Reopening log file", "Reopen log file: ", "reopenLog", {});
    request(o.doRotateLogs, "Rotating log files", "Rotating log files: ", "rotateLogs", {});
    request(o.doUnsetAppLogFile, "Unsetting application log file for " + package, "Unset application log file: ",
            "unsetApplicationLogFile", packageArgs);
    request(o.doUnsetAppLogLevel, "Unsetting application log level for " + package,
            "Unset application log level: ", "unsetApplicationLogLevel", packageArgs);
    request(o.doGetAppLogFile, "Getting application log file for " + package, "Get application log file: ",
            "getApplicationLogFile", packageArgs, false);
    request(o.doGetAppLogLevel, "Getting application log level for " + package, "Get application log level: ",
            "getApplicationLogLevel", packageArgs, false);
    request(o.setAppLogFile != nullptr,
            std::string("Setting application log file ") + (o.setAppLogFile ? o.setAppLogFile : ""),
            "Set application log file: ", "setApplicationLogFile",
            valueThenPackage(o.setAppLogFile));
    request(o.setAppLogLevel != nullptr,
            std::string("Setting application log level ") + (o.setAppLogLevel ? o.setAppLogLevel : ""),
            "Set application log level: ", "setApplicationLogLevel",
            valueThenPackage(o.setAppLogLevel));
    act(o.doDoRequest, "Sending request " + o.requestType + " [" + joined(o.requestArgs, ", ") + "]...\nResponse:",
        "Send request: ", [&] { buffer << c.doRequest(o.requestType, o.requestArgs, kTool) << "\n"; });
    act(o.shutdownReason != nullptr,
        std::string("Requesting shutdown with reason \"") + (o.shutdownReason ? o.shutdownReason : "") + "\"...",
        "Shutdown: ", [&] {
          // A stop already under way goes on as asked for first: said, not failed.
          const std::string stopping = c.shutdown(o.shutdownReason);
          if (!stopping.empty()) buffer << "Shutdown: " << stopping << "\n";
        });
    act(o.pingWhileUp, "", "Ping while up: ", [&] {
      for (;;) {
        GenericComponentManagement* probe =
            generic_component::connectToGenericComponent(o.host, static_cast<unsigned short>(o.port));
        if (probe == nullptr) throw GenericComponentManagementException("Failed to perform requested management actions");
        const bool ok = probe->deepPing();
        generic_component::disconnectFromGenericComponent(probe);
        if (!ok) throw GenericComponentManagementException("Deep ping failed");
      }
    });
  } catch (const std::exception& e) {
    buffer << phase << ": " << e.what() << "\n";
    toErr();
    // A failure that ends the actions is a failure of the run.
    if (std::strcmp(phase, "Failed to perform requested management actions") == 0) status = 2;
  } catch (...) {
    buffer << phase << ": Caught unexpected exception\n";
    toErr();
    if (std::strcmp(phase, "Failed to perform requested management actions") == 0) status = 2;
  }

  if (o.verbose) buffer << kTool << " done\n";
  const char* closing = "Failed to disconnect from component";
  try {
    if (connection != nullptr) {
      if (o.verbose) buffer << "Disconnecting from remote component\n";
      generic_component::disconnectFromGenericComponent(connection);
      if (o.verbose) buffer << "Disconnected from remote component\n";
    }
    closing = "Failed to shutdown engine library";
    if (initialised) engine::engineShutdown();
  } catch (const EngineException& e) {
    toOut();
    buffer << closing << ": " << e.what() << "\n";
    toErr();
    status = 2;
  } catch (...) {
    toOut();
    buffer << closing << ": Caught unexpected exception during shutdown\n";
    toErr();
    status = 2;
  }
  toOut();
  out.flush();
  return status;
}

}  // namespace com::veloq::tools::opsdesk
