// The registry of the plug-ins' queue-flush handlers, run when the engine
// flushes all its queues.
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "connectivity/map_t.h"
#include "plugins/ZavuvivivuPluginType.h"

namespace com::veloq::zavuvivivu {

namespace {

struct FlushRegistry {
  std::mutex mutex;
  std::map<const void*, ZavuvivivuPluginType::FlushHandler> handlers;
};

FlushRegistry& flushRegistry() {
  static FlushRegistry registry;
  return registry;
}

}  // namespace

void ZavuvivivuPluginType::addFlushCallback(const void* owner, FlushHandler handler) {
  FlushRegistry& r = flushRegistry();
  std::lock_guard<std::mutex> held(r.mutex);
  r.handlers[owner] = std::move(handler);
}

void ZavuvivivuPluginType::removeFlushCallback(const void* owner) {
  FlushRegistry& r = flushRegistry();
  std::lock_guard<std::mutex> held(r.mutex);
  r.handlers.erase(owner);
}

void ZavuvivivuPluginType::flushCallbacks(const com::tarnwell::connectivity10_11_1::map_t& options) {
  // A handler may block until its queues drain: it runs on a copy, so that
  // plug-ins can register and withdraw meanwhile.
  std::vector<FlushHandler> handlers;
  {
    FlushRegistry& r = flushRegistry();
    std::lock_guard<std::mutex> held(r.mutex);
    handlers.reserve(r.handlers.size());
    for (const auto& [owner, handler] : r.handlers) handlers.push_back(handler);
  }
  for (const FlushHandler& handler : handlers) handler(options);
}

}  // namespace com::veloq::zavuvivivu
