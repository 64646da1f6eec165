// Engine-control requests: persisting now, the index walk with every
// context stopped, the persistent id counter, the reconnecting receive
// connections (kept by the server environment) and code coverage.
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/ZavuvivivuEnvironment.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/PersistenceThread.h"
#include "interpreter/CoverageReport.h"
#include "interpreter/DebuggerFacade.h"
#include "runtime/EngineLogger.h"
#include "runtime/RequestRefusal.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// The environment's answer text (freed here), or empty for none.
std::string takeAnswer(char* answer) {
  std::unique_ptr<char, decltype(&std::free)> owned(answer, &std::free);
  return owned ? std::string(owned.get()) : std::string();
}

// Without a server environment there is no connection manager either.
constexpr const char* kNotSupported = "Not supported";

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// The index walk: every instance of every context, under the context's own
// mutex, with the world stopped. Nothing is changed.
std::string walkAllInstances(std::vector<Context::ContextRef>& contexts, std::vector<std::string>& /*names*/,
                             const std::vector<std::string>& /*args*/) {
  unsigned long visited = 0;
  for (const Context::ContextRef& context : contexts) {
    AutoMutex held(&context->getLock());
    for (MThread* instance : context->mthreadsLocked()) {
      if (instance != nullptr) ++visited;
    }
  }
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "checkIndexAll visited %lu monitor instances", visited);
  }
  return std::string();
}

}  // namespace

void ZavuvivivuImplementation::persistNow() { doPersistNow(); }

std::string ZavuvivivuImplementation::doPersistNowRequest(const std::vector<std::string>& args) {
  refuseArguments("doPersistNow", args);
  // Answering "" here would pass for a snapshot taken.
  if (!currentPersistenceThread()) throw RequestRefusal("persistence is off (the server was started without -P)");
  // No snapshot is taken while the debugger holds a context: the request
  // would wait until it goes on.
  if (const std::string held = DebuggerFacade::heldRefusal("no snapshot is taken"); !held.empty()) {
    throw RequestRefusal(held);
  }
  // A snapshot that a context which never gives way holds back is refused
  // naming it, not waited for.
  if (const std::string refused = snapshotNow(); !refused.empty()) throw RequestRefusal(refused);
  return std::string();
}

std::string ZavuvivivuImplementation::checkIndexAll(const std::vector<std::string>& args) {
  return stopTheWorldRequest(walkAllInstances, args, "CorrImpl::toStringAll", "checkIndex operation");
}

std::string ZavuvivivuImplementation::getCurrentPersistentId(const std::vector<std::string>& /*args*/) {
  return std::to_string(static_cast<uint64_t>(Context::nextObjId.load()));
}

std::string ZavuvivivuImplementation::addReceiveConnection(const std::vector<std::string>& args) {
  if (args.empty()) return std::string();
  if (environment == nullptr) return kNotSupported;
  return takeAnswer(environment->addReceiveConnection(args[0].c_str()));
}

std::string ZavuvivivuImplementation::removeReceiveConnection(const std::vector<std::string>& args) {
  if (args.empty()) return std::string();
  if (environment == nullptr) return kNotSupported;
  return takeAnswer(environment->removeReceiveConnection(args[0].c_str()));
}

std::string ZavuvivivuImplementation::setReceiveConnections(const std::vector<std::string>& args) {
  if (environment == nullptr) return kNotSupported;
  return takeAnswer(environment->setReceiveConnections(args.empty() ? "" : args[0].c_str()));
}

std::string ZavuvivivuImplementation::getReceiveConnections(const std::vector<std::string>& args) {
  if (environment == nullptr) return std::string();
  return environment->getReceiveConnections(joined(args).c_str());
}

std::string ZavuvivivuImplementation::codeCoverage(const std::vector<std::string>& args) {
  CoverageReport& coverage = CoverageReport::coverageReport;
  if (args.empty()) return coverage.isEnabled() ? "Code-coverage enabled" : "Code-coverage disabled";
  std::string word = args[0];
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word == "on") {
    engineLog(LoggingService::WARN, "Enabling code-coverage reporting (disables optimisations)");
    coverage.setCoverageEnabled(true);
    return std::string();
  }
  if (word == "off") {
    engineLog(LoggingService::INFO, "Disabling code-coverage reporting");
    coverage.setCoverageEnabled(false);
    return std::string();
  }
  if (word == "dump") {
    if (!coverage.isEnabled()) throw RequestRefusal("Code-coverage not enabled");
    AutoMutex held(&coverage.mutex);
    return coverage.writeCoverageLocked(args.size() > 1 ? args[1] : std::string());
  }
  throw RequestRefusal("Unknown code-coverage command: " + word);
}

}  // namespace com::veloq::zavuvivivu
