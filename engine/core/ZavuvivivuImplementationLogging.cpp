// Log and garbage-collection control requests: the engine log's file, log
// rotation and markers, the application-events logger, the ROZ application logs per package, verbose
// garbage-collection logging and forced collections.
#include <sys/stat.h>

#include <optional>
#include <stdexcept>

#include "core/DiagnosticsDirectory.h"
#include "execution/ReplayWriter.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/ForceGC.h"
#include "types/Monitor.h"
#include "logging/DefaultLoggingService.h"
#include "logging/FileWrapper.h"
#include "logging/LogfileName.h"
#include "logging/TreeLoggingService.h"
#include "runtime/CategoryLogger.h"
#include "runtime/EngineLogger.h"
#include "runtime/RequestRefusal.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;
using logging::LogfileName;

logging::CustomLogger* ZavuvivivuImplementation::getApplicationEventsLogger() { return applicationEventsLogger(); }

namespace {

constexpr const char* kVerboseGCCategory = "veloq.verboseGC";

// The log-file template a request names, resolved inside the diagnostics
// directory; the standard streams pass as they are. Empty when refused
// (also when a link stands where the file would be).
std::optional<std::string> requestedLogFile(const std::string& name) {
  if (name.empty() || name == "stderr" || name == "stdout") return name;
  std::optional<std::string> resolved = DiagnosticsDirectory::resolve(name);
  if (!resolved || DiagnosticsDirectory::isUnrestricted()) return resolved;
  struct stat info;
  if (lstat(resolved->c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return std::nullopt;
  return resolved;
}

// Refuses a log file, also logging the reason at WARN: the log then says
// why it goes on where it was, after the line of the request.
[[noreturn]] void refuseLogFile(const std::string& name) {
  std::string answer = DiagnosticsDirectory::openFailure(name);
  engineLog(LoggingService::WARN, "%s", answer.c_str());
  throw RequestRefusal(answer);
}

// The package argument of the application-log requests: args[index], or the
// root ("") when absent.
std::string packageArgument(const std::vector<std::string>& args, size_t index) {
  return args.size() > index ? args[index] : std::string();
}

// The node of the verbose garbage-collection category, or null when the
// engine log has no categories.
logging::TreeLoggingService* verboseGCNode() {
  auto* tree = dynamic_cast<logging::TreeLoggingService*>(logger);
  return tree != nullptr ? tree->findLogger(kVerboseGCCategory) : nullptr;
}

// Refuses a log file that cannot be opened (a FIFO nobody reads, a device),
// also logging the reason at WARN. Checked before the log's lock is taken,
// so that the requester hears why the log stays where it is; the switch
// itself opens the file without waiting too.
void refuseUnopenableLogFile(const std::string& file) {
  const std::string refusal = logging::FileWrapper::refusalOf(LogfileName(file, false).concreteName());
  if (refusal.empty()) return;
  engineLog(LoggingService::WARN, "%s", refusal.c_str());
  throw RequestRefusal(refusal);
}

}  // namespace

std::string ZavuvivivuImplementation::setLogFile(const std::vector<std::string>& args) {
  if (args.size() != 1) throw RequestRefusal("Usage: setLogFile <file>");
  if (args[0].empty()) throw RequestRefusal("Usage: setLogFile <file> (the file name is empty)");
  std::optional<std::string> file = requestedLogFile(args[0]);
  if (!file) refuseLogFile(args[0]);
  engineLog(LoggingService::INFO, "Zavuvivivu log file: changing the zavuvivivu logging to the file: %s",
            args[0].c_str());
  refuseUnopenableLogFile(*file);
  if (logger != nullptr) logger->setFilename(LogfileName(*file, false), false);
  return "";
}

std::string ZavuvivivuImplementation::rotateLogs(const std::vector<std::string>& args) {
  refuseArguments("rotateLogs", args);
  try {
    LogfileName::rotateNames();
    logging::DefaultLoggingService::reopenAll();
    if (ReplayWriter* writer = replayWriter.load()) writer->rotateFile();
  } catch (const std::runtime_error& e) {
    std::string answer = std::string("Error rotating logs: ") + e.what();
    engineLog(LoggingService::WARN, "%s", answer.c_str());
    return answer;
  }
  return "";
}

std::string ZavuvivivuImplementation::logMark(const std::vector<std::string>& args) {
  engineLog(LoggingService::INFO, "MARK %s", printableRequestText(args.empty() ? "" : args[0]).c_str());
  return "";
}

std::string ZavuvivivuImplementation::setApplicationLogFile(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) throw RequestRefusal("Usage: setApplicationLogFile <file> [package]");
  if (args[0].empty()) throw RequestRefusal("Usage: setApplicationLogFile <file> [package] (the file name is empty)");
  std::optional<std::string> file = requestedLogFile(args[0]);
  if (!file) refuseLogFile(args[0]);
  refuseUnopenableLogFile(*file);
  if (args.size() == 2) {
    engineLog(LoggingService::INFO, "ROZ application log file: changing the logging for package %s to the file: %s",
              args[1].c_str(), args[0].c_str());
  } else {
    engineLog(LoggingService::INFO, "ROZ application log file: changing the root logging to the file: %s",
              args[0].c_str());
  }
  ZavuvivivuTypeDependent::setLogFile(LogfileName(*file, false), packageArgument(args, 1));
  return "";
}

std::string ZavuvivivuImplementation::getApplicationLogFile(const std::vector<std::string>& args) {
  if (args.size() > 1) throw RequestRefusal("Usage: getApplicationLogFile [package]");
  return ZavuvivivuTypeDependent::getLogFile(packageArgument(args, 0));
}

std::string ZavuvivivuImplementation::unsetApplicationLogFile(const std::vector<std::string>& args) {
  if (args.size() > 1) throw RequestRefusal("Usage: unsetApplicationLogFile [package]");
  if (args.size() == 1) {
    engineLog(LoggingService::INFO, "ROZ application log file: unsetting the logging file for package: %s",
              args[0].c_str());
  } else {
    engineLog(LoggingService::INFO, "ROZ application log file: unsetting the root logging file.");
  }
  ZavuvivivuTypeDependent::unsetLogFile(packageArgument(args, 0));
  return "";
}

std::string ZavuvivivuImplementation::setApplicationLogLevel(const std::vector<std::string>& args) {
  static const char* const usage =
      "Usage: setApplicationLogLevel <OFF|CRIT|FATAL|ERROR|WARN|INFO|DEBUG|TRACE> [package]";
  if (args.empty() || args.size() > 2) throw RequestRefusal(usage);
  int level = LoggingService::stringToLogLevel(args[0].c_str());
  if (level < 0) {
    engineLog(LoggingService::WARN, "Log level was not changed as it was in invalid log level");
    throw RequestRefusal(usage);
  }
  std::string package = packageArgument(args, 1);
  if (!package.empty()) {
    engineLog(LoggingService::INFO, "ROZ application log level: changing the logging for package %s to level: %s",
              package.c_str(), args[0].c_str());
  } else {
    engineLog(LoggingService::INFO, "ROZ application log level: changing the root logging to level: %s",
              args[0].c_str());
  }
  ZavuvivivuTypeDependent::setLogLevel(level, package);
  return "";
}

std::string ZavuvivivuImplementation::getApplicationLogLevel(const std::vector<std::string>& args) {
  if (args.size() > 1) throw RequestRefusal("Usage: getApplicationLogLevel [package]");
  int level = ZavuvivivuTypeDependent::getLogLevel(packageArgument(args, 0));
  return level >= LoggingService::OFF && level <= LoggingService::TRACE ? logging::LoggingService_priorityNames[level]
                                                                         : "";
}

std::string ZavuvivivuImplementation::unsetApplicationLogLevel(const std::vector<std::string>& args) {
  if (args.size() > 1) throw RequestRefusal("Usage: unsetApplicationLogLevel [package]");
  if (args.size() == 1) {
    engineLog(LoggingService::INFO, "ROZ application log level: unsetting the logging level for package: %s",
              args[0].c_str());
  } else {
    engineLog(LoggingService::INFO, "ROZ application log level: unsetting the root logging level.");
  }
  ZavuvivivuTypeDependent::unsetLogLevel(packageArgument(args, 0));
  return "";
}

std::string ZavuvivivuImplementation::verboseGcLogging(const std::vector<std::string>& args) {
  Context::flushAllQueues();
  bool on = !args.empty() && args[0] == "on";
  bool off = !args.empty() && args[0] == "off";
  if (!on && !off) throw RequestRefusal("Usage: verbosegc on | off");
  logging::TreeLoggingService* node = verboseGCNode();
  if (node == nullptr) throw std::runtime_error("The engine log has no categories");
  bool enabled = node->isEnabled(LoggingService::DEBUG);
  if (on) {
    if (enabled) return "Verbose GC logging already enabled";
    node->setThreshold(LoggingService::DEBUG);
    return "Verbose GC logging enabled";
  }
  if (!enabled) return "Verbose GC logging already disabled";
  node->setThreshold(LoggingService::INFO);
  return "Verbose GC logging disabled";
}

std::string ZavuvivivuImplementation::forceGC(const std::vector<std::string>& args) {
  if (args.empty()) {
    Context::injectToAll(new MThread::ForceGC("", false), false, false, false);
    return "";
  }
  std::string ignored;
  for (const std::string& name : args) {
    NameStoreReadLock read(false);
    if (dynamic_cast<Monitor*>(NameStore::lookupLocked(name.c_str(), false)) != nullptr) {
      Context::injectToAll(new MThread::ForceGC(name, false), false, false, false);
    } else {
      ignored += ignored.empty() ? "Ignoring these as could not find monitor: " : ", ";
      ignored += name;
    }
  }
  // The monitors found are collected; the names of none fail the request.
  if (!ignored.empty()) throw RequestRefusal(ignored);
  return "";
}

}  // namespace com::veloq::zavuvivivu
