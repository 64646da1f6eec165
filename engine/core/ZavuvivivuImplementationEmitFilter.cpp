// The engine-control requests that set which channels' emits the engine
// drops (the set itself is EngineState's) and switch the engine's input
// and clock.

#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

std::string ZavuvivivuImplementation::setEmitFilter(const std::vector<std::string>& args) {
  setFilteredChannels(args);
  if (engineLogEnabled(LoggingService::INFO)) {
    std::string joined;
    for (const std::string& arg : args) joined += (joined.empty() ? "" : " ") + arg;
    engineLog(LoggingService::INFO, "Emit filter set to [%s]", joined.c_str());
  }
  return std::string();
}

std::string ZavuvivivuImplementation::setOOB(const std::vector<std::string>& args) {
  const bool on = !args.empty() && (args[0] == "on" || args[0] == "true");
  oobEnabled.store(on, std::memory_order_release);
  engineLog(LoggingService::INFO, "Setting out of band event delivery %s", on ? "on" : "off");
  return std::string();
}

std::string ZavuvivivuImplementation::startInternalClockRequest(const std::vector<std::string>& /*args*/) {
  return startInternalClock() ? std::string() : std::string("Internal clock is already enabled");
}

}  // namespace com::veloq::zavuvivivu
