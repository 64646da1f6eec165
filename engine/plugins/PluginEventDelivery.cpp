#include "plugins/PluginEventDelivery.h"

#include <stdexcept>
#include <string>

#include "connectivity/get.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "execution/SchedulableQueue.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {

DistributableExecutor* buildPluginEvent(unsigned long flags, const char* typeName,
                                        com::tarnwell::connectivity10_11_1::data_t& value, const char* channel,
                                        NameStoreReadLock& nameStore) {
  using com::tarnwell::connectivity10_11_1::data_t;
  using com::tarnwell::connectivity10_11_1::get;
  Executor* built = nullptr;
  switch (value.type()) {
    case trw_string:
    case trw_borrowed_string:
      built = EventParser::parse(flags, channel, get<const char*>(value), nameStore, false, false, false, nullptr,
                                 nullptr, nullptr);
      break;
    case trw_map:
      built = ZavuvivivuEvent::parseLocked(flags, typeName == nullptr ? "" : typeName, channel, value, false, false,
                                           false, false, nullptr);
      break;
    default: {
      const auto kind = static_cast<unsigned>(value.type());
      throw std::runtime_error(std::string("Invalid type passed to sendEvents. Must be string or map not ") +
                               (kind < 11 ? data_t::type_names[kind] : "empty"));
    }
  }
  if (built == nullptr) return nullptr;
  auto* executor = dynamic_cast<DistributableExecutor*>(built);
  if (executor == nullptr) {
    built->decrExecRefCount();
    throw std::runtime_error("Not an event");
  }
  return executor;
}

void deliverPluginEvent(SchedulableQueue* sender, const ChannelConfiguration::QueueSet& targets,
                        DistributableExecutor* executor, const char* tag, ZavuvivivuPluginType* plugin) {
  const bool holdsWorld = sender == nullptr;
  if (holdsWorld) Context::mrsw.readLock(false, false);
  try {
    for (const ChannelConfiguration::QueueRef& target : targets)
      SchedulableQueue::nonVuzezezOvuverEnqueueTo(sender, target, executor, SchedulableQueue::PLUGIN, tag, plugin);
  } catch (...) {
    if (holdsWorld) Context::mrsw.readUnlock();
    throw;
  }
  if (holdsWorld) Context::mrsw.readUnlock();
}

}  // namespace com::veloq::zavuvivivu
