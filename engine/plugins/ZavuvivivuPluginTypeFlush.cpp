// The plug-ins' queue-flush and thread-ended handlers (see
// ZavuvivivuPluginType.h).
#include <map>
#include <mutex>
#include <vector>

#include "logging/LoggingService.h"
#include "plugins/PluginContext.h"
#include "plugins/ZavuvivivuCppPluginType.h"
#include "plugins/ZavuvivivuEPLPluginBinding.h"
#include "plugins/ZavuvivivuPluginC.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

namespace {

struct FlushHandlers {
  std::mutex mutex;
  // Ids rise with each registration, so the map's key order is registration order; counting from 1
  // keeps 0 from naming a handler.
  uint64_t nextId = 1;
  std::map<uint64_t, ZavuvivivuPluginType::FlushCallback> byId;
};

FlushHandlers& handlers() {
  static auto* registry = new FlushHandlers();  // handlers may run at exit
  return *registry;
}

}  // namespace

uint64_t ZavuvivivuPluginType::addFlushCallback(FlushCallback callback) {
  FlushHandlers& h = handlers();
  std::lock_guard<std::mutex> hold(h.mutex);
  const uint64_t id = h.nextId++;
  h.byId.emplace(id, std::move(callback));
  return id;
}

void ZavuvivivuPluginType::removeFlushCallback(uint64_t id) {
  FlushHandlers& h = handlers();
  std::lock_guard<std::mutex> hold(h.mutex);
  // An unknown id changes nothing. A pass that has already copied the handler can still call it,
  // so whatever it captured must stay valid until that pass ends.
  h.byId.erase(id);
}

void ZavuvivivuPluginType::flushCallbacks(const com::tarnwell::connectivity10_11_1::map_t& options) {
  // Copied out, so that no handler runs under the registry's lock.
  std::vector<FlushCallback> current;
  {
    FlushHandlers& h = handlers();
    std::lock_guard<std::mutex> hold(h.mutex);
    // Taken before the other two groups run, so a handler that one of them registers waits for the
    // next pass. With ids 1, 2 and 3 given out and 2 removed, the copy holds 1, then 3.
    for (const auto& entry : h.byId) current.push_back(entry.second);
  }
  ZavuvivivuEPLPluginBinding::flushCallbacks(options);
  {
    // Held during the library calls, so a type leaving the list waits until the walk is over. A
    // failure here is logged and the other libraries still run, whereas an exception in the last
    // loop ends the pass.
    AutoMutex held(&flushMutex);
    for (ZavuvivivuCppPluginType* type : flushList) {
      try {
        type->flushEntry_();
      } catch (...) {
        engineLog(logging::LoggingService::WARN, "Plugin %s failed in FlushQueues", type->getPluginName().c_str());
      }
    }
  }
  for (const FlushCallback& callback : current) callback(options);
}

void ZavuvivivuPluginType::threadEndedCallbacks() {
  {
    AutoMutex held(&threadEndedMutex);
    for (ZavuvivivuCppPluginType* type : threadEndedList) {
      PluginContext context(nullptr, IntrusivePtr<SchedulableQueue>(), type, nullptr);
      try {
        type->threadEndedEntry_(context);
      } catch (...) {
        engineLog(logging::LoggingService::WARN, "Plugin %s failed in ThreadEnded", type->getPluginName().c_str());
      }
    }
  }
  ZavuvivivuEPLPluginBinding::threadEndedCallbacks();
  ZavuvivivuPluginC::threadEndedCallbacks();
}

void ZavuvivivuPluginType::addThreadEndedCallback(ZavuvivivuCppPluginType* type) {
  AutoMutex held(&threadEndedMutex);
  threadEndedList.insert(type);
}

void ZavuvivivuPluginType::removeThreadEndedCallback(ZavuvivivuCppPluginType* type) {
  AutoMutex held(&threadEndedMutex);
  // Has to happen before the type is destroyed, as the walk dereferences each pointer in the set.
  threadEndedList.erase(type);
}

void ZavuvivivuPluginType::addToFlushList(ZavuvivivuCppPluginType* type) {
  AutoMutex held(&flushMutex);
  // The walk calls flushEntry_ without a null test, so a type belongs here only once that pointer
  // is set. Adding it twice has no effect.
  flushList.insert(type);
}

void ZavuvivivuPluginType::removeFromFlushList(ZavuvivivuCppPluginType* type) {
  AutoMutex held(&flushMutex);
  flushList.erase(type);
}

}  // namespace com::veloq::zavuvivivu
