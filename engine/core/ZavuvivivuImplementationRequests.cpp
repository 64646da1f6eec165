// Management requests: the request table, the dispatcher and the
// stop-the-world operation that handlers walking monitor instances use.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>

#include "core/DiagnosticsDirectory.h"
#include "core/LogRotationTrigger.h"
#include "core/MemoryStatistics.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/ChannelLifecycleHooks.h"
#include "execution/Context.h"
#include "execution/Profiler.h"
#include "runtime/EngineLogger.h"
#include "runtime/RequestRefusal.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "runtime/ZavuvivivuException.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

// Filled by initializeRequests and read by doRequest without a lock, so the filling must be over
// before requests come in on other threads.
std::map<std::string, ZavuvivivuImplementation::RequestEntry> ZavuvivivuImplementation::requestLookup;

namespace {

// The thread that rotates the logs when a hang-up signal asks; made once.
std::atomic<LogRotationTrigger*> hangUpRotation{nullptr};

// The trigger is stored before the handler is installed, so the first signal already finds it. A
// second call keeps the trigger and only installs the handler again. The test and the store are
// two steps: calls must not overlap.
void installHangUpRotation() {
  if (hangUpRotation.load() == nullptr) {
    // Lives for the rest of the process, as the signal handler does.
    hangUpRotation = new LogRotationTrigger([] {
      try {
        // Goes straight to the handler and not through doRequest, so a rotation by signal leaves
        // no "received" line in the log.
        ZavuvivivuImplementation::rotateLogs({});
      } catch (const std::exception& e) {
        engineLog(LoggingService::WARN, "Error rotating logs: %s", e.what());
      }
    });
  }
  struct sigaction action = {};
  action.sa_sigaction = ZavuvivivuImplementation::rotateLogsHUP;
  // SA_SIGINFO selects the handler form with three arguments that sa_sigaction holds; SA_RESTART
  // lets system calls that support it resume after the signal instead of failing with EINTR in
  // unrelated threads.
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGHUP, &action, nullptr) != 0) {
    engineLog(LoggingService::WARN, "Could not install the handler of SIGHUP; the logs rotate on request only");
  }
}

}  // namespace

// Runs in signal context, where taking locks or allocating could deadlock, so it only loads an
// atomic pointer and notifies; the rotation itself runs in the trigger's callback.
void ZavuvivivuImplementation::rotateLogsHUP(int /*signal*/, siginfo_t* /*info*/, void* /*context*/) {
  if (LogRotationTrigger* trigger = hangUpRotation.load()) trigger->notify();
}

void ZavuvivivuImplementation::initializeRequests() {
  auto add = [](const char* name, LoggingService::LogLevel level, RequestHandler handler) {
    // Assigns through the index, so a name added twice keeps the later level and handler.
    requestLookup[name] = RequestEntry{level, handler};
  };
  using L = LoggingService;
  add("generateCoreDump", L::INFO, generateCoreDump);
  add("jstack", L::INFO, jstack);
  add("flushAllQueues", L::INFO, flushAllQueues);
  add("doPersistNow", L::INFO, doPersistNowRequest);
  add("cpuProfile", L::INFO, Profiler::profilerRequest);
  add("checkIndexAll", L::INFO, checkIndexAll);
  add("toStringAll", L::DEBUG, toStringAllRequest);
  add("toStringAllFile", L::DEBUG, toStringAllFile);
  add("toStringSelect", L::DEBUG, toStringSelectRequest);
  add("toStringSelectFile", L::DEBUG, toStringSelectFile);
  add("toStringQueues", L::DEBUG, toStringQueues);
  add("eplMemoryProfileOverview", L::DEBUG, eplMemoryProfileOverview);
  add("eplMemoryProfileMonitorDetail", L::DEBUG, eplMemoryProfileMonitorDetail);
  add("eplMemoryProfileMonitorInstanceDetail", L::DEBUG, eplMemoryProfileMonitorInstanceDetail);
  add("getTypes", L::DEBUG, getTypes);
  add("typeDeriver", L::DEBUG, typeDeriver);
  add("applicationEventLogging", L::INFO, applicationEventLogging);
  add("unsetApplicationLogFile", L::INFO, unsetApplicationLogFile);
  add("setApplicationLogFile", L::INFO, setApplicationLogFile);
  add("getApplicationLogFile", L::DEBUG, getApplicationLogFile);
  add("setApplicationLogLevel", L::INFO, setApplicationLogLevel);
  add("getApplicationLogLevel", L::DEBUG, getApplicationLogLevel);
  add("unsetApplicationLogLevel", L::INFO, unsetApplicationLogLevel);
  add("verbosegc", L::INFO, verboseGcLogging);
  add("requestforcegc", L::INFO, forceGC);
  add("setLogFile", L::INFO, setLogFile);
  add("rotateLogs", L::INFO, rotateLogs);
  installHangUpRotation();
  // Logged at INFO whatever its level here says (see doRequest).
  add("logMark", L::DEBUG, logMark);
  add("googleDump", L::INFO, googleDump);
  add("collectorPause", L::INFO, collectorPause);
  add("collectorResume", L::INFO, collectorResume);
  add("memoryStatsCaches", L::DEBUG, memoryStats);
  add("memoryStatsMThreads", L::DEBUG, memoryStatsMThreads);
  add("getCurrentPersistentId", L::DEBUG, getCurrentPersistentId);
  add("addReceiveConnection", L::INFO, addReceiveConnection);
  add("removeReceiveConnection", L::INFO, removeReceiveConnection);
  add("setReceiveConnections", L::INFO, setReceiveConnections);
  add("getReceiveConnections", L::DEBUG, getReceiveConnections);
  // The lambda reaches channelLifecycleHooks when the request runs, not when the table is filled.
  add("flushChannelCache", L::INFO,
      [](const std::vector<std::string>& arguments) { return channelLifecycleHooks.flushCache(arguments); });
  add("contextStatus", L::DEBUG, contextStatus);
  add("setEmitFilter", L::INFO, setEmitFilter);
  add("setOOB", L::INFO, setOOB);
  add("codeCoverage", L::INFO, codeCoverage);
  add("startInternalClock", L::INFO, startInternalClockRequest);
  add("malloc_stats", L::INFO, callMallocStats);
}

// Works on its own copy and keeps the length: "a", a line feed and "b" become "a_b". Bytes from 32
// upwards stay as they are.
std::string ZavuvivivuImplementation::printableRequestText(std::string text) {
  for (char& c : text) {
    // Without the cast, the bytes of multi-byte UTF-8 characters would be negative where char is
    // signed, and would be replaced too.
    if (static_cast<unsigned char>(c) < 32) c = '_';
  }
  return text;
}

// Malformed text and unknown names end in std::runtime_error before the request is logged or a
// handler runs. The handler gets the arguments as they came; the joined, printable text serves
// only the log line and the refusal.
std::string ZavuvivivuImplementation::doRequest(const std::string& name, const std::vector<std::string>& arguments,
                                                const std::string& requester) {
  bool wellFormed = vq_isUTF8(name.c_str());
  for (auto arg = arguments.begin(); wellFormed && arg != arguments.end(); ++arg) wellFormed = vq_isUTF8(arg->c_str());
  if (!wellFormed) throw std::runtime_error("Request was not well-formed UTF-8");

  auto entry = requestLookup.find(name);
  if (entry == requestLookup.end()) throw std::runtime_error("Unknown request type \"" + name + "\"");

  // Joining loses the borders between arguments: "a" and "b c" read "a b c", the same as three
  // single words.
  std::string joined;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  int level = name == "logMark" ? LoggingService::INFO : entry->second.level;
  // Both texts come from outside: neither may break the log line.
  const std::string printable = printableRequestText(std::move(joined));
  // The name needs no replacing here: it was found in the table, so it equals one of the engine's
  // own keys.
  engineLog(level, "Request <%s %s> received %s", name.c_str(), printable.c_str(),
            printableRequestText(requester).c_str());

  // The engine's own configuration step names its log files freely.
  std::optional<DiagnosticsDirectory::Unrestricted> engineOwn;
  // Declared outside the try block, so it lasts through the handler's whole run and ends on return
  // as well as on a throw.
  if (requester == "configure") engineOwn.emplace();
  // Only a RequestRefusal is reworded, for instance to "Request <flushAllQueues 0> refused: " and
  // the reason; other exceptions pass to the caller unchanged.
  try {
    return entry->second.handler(arguments);
  } catch (const RequestRefusal& refusal) {
    // The caller sees which request and which argument were refused.
    throw RequestRefusal("Request <" + name + (printable.empty() ? "" : " " + printable) + "> refused: " +
                         refusal.what());
  }
}

// Gathers the contexts and copies the names first, then stops the contexts and runs the operation.
// Names may come or go between the copy and the stop, so an operation must cope with a name that
// the store no longer holds.
std::string ZavuvivivuImplementation::stopTheWorldRequest(StopTheWorldOperation operation,
                                                          const std::vector<std::string>& args,
                                                          const char* contextsLabel, const char* lockLabel) {
  std::vector<Context::ContextRef> contexts;
  Context::getContexts(contexts, contextsLabel);
  std::vector<std::string> names;
  {
    // Held only for the walk; the names are copied because they are used after this lock is
    // released.
    NameStoreReadLock read(false);
    try {
      names.reserve(NameStore::namespaceSize());
      for (auto it = NameStore::namespaceIterator(); it != NameStore::namespaceEnd(); ++it) {
        names.emplace_back(it->value->getFullName());
      }
    } catch (const ZavuvivivuException& e) {
      // The failure becomes the answer text, and no context has been stopped yet.
      return e.what();
    }
  }
  // Sorted by ID, so the operation sees the contexts in the same order whatever order getContexts
  // gave.
  std::sort(contexts.begin(), contexts.end(),
            [](const Context::ContextRef& a, const Context::ContextRef& b) {
              return a->getContextId() < b->getContextId();
            });

  // Taken before the stop and, as locals end in reverse order, released after it, so the lock
  // covers the whole operation.
  NameStoreReadLock read(false);
  Context::RetryLockingFunctor stopped(lockLabel, false);
  try {
    stopped(100);
  } catch (const Context::RetryException& e) {
    // One line for the give-up; the caller hears it as the refusal.
    engineLog(LoggingService::WARN, "%s gave up after %.1fs: %s did not give way", lockLabel,
              static_cast<double>(Context::RetryLockingFunctor::kGiveUp.count()) / 1000,
              e.running().empty() ? "a unit of work" : ("context " + e.running()).c_str());
    // The operation has not run; unwinding ends the stop attempt and then releases the read lock.
    throw;
  }
  // The answer is built while the contexts are still stopped and the read lock is held, so a long
  // operation holds up the engine for as long as it runs.
  return operation(contexts, names, args);
}

}  // namespace com::veloq::zavuvivivu
