// The set of channels whose emits the engine drops, and the engine-control
// requests that switch the engine's input and clock.

#include <atomic>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/ZavuvivivuImplementation.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// Lets a channel name be looked up without making a std::string of it.
struct ChannelHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

struct EmitFilter {
  std::shared_mutex filteredChannelsLock;
  std::unordered_set<std::string, ChannelHash, std::equal_to<>> filteredChannels;
};

EmitFilter& emitFilter() {
  static EmitFilter instance;
  return instance;
}

// The filter's size, read without the lock: the common case, no filter at
// all, costs one load. Constant-initialised, so no guard is checked first.
std::atomic<size_t> filteredCount{0};

}  // namespace

bool ZavuvivivuImplementation::isEmitFiltered(const char* channel) {
  if (filteredCount.load(std::memory_order_acquire) == 0) return false;
  EmitFilter& f = emitFilter();
  std::shared_lock<std::shared_mutex> held(f.filteredChannelsLock);
  return f.filteredChannels.find(std::string_view(channel)) != f.filteredChannels.end();
}

void ZavuvivivuImplementation::filterEmits(const std::string& channel, bool filtered) {
  EmitFilter& f = emitFilter();
  std::unique_lock<std::shared_mutex> held(f.filteredChannelsLock);
  if (filtered) {
    f.filteredChannels.insert(channel);
  } else {
    f.filteredChannels.erase(channel);
  }
  filteredCount.store(f.filteredChannels.size(), std::memory_order_release);
}

std::string ZavuvivivuImplementation::setEmitFilter(const std::vector<std::string>& args) {
  EmitFilter& f = emitFilter();
  std::unique_lock<std::shared_mutex> held(f.filteredChannelsLock);
  f.filteredChannels.clear();
  f.filteredChannels.insert(args.begin(), args.end());
  filteredCount.store(f.filteredChannels.size(), std::memory_order_release);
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
