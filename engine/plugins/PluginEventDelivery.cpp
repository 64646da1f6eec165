#include "plugins/PluginEventDelivery.h"

#include "execution/Context.h"
#include "execution/Executor.h"
#include "execution/SchedulableQueue.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {

EventNamesRead::EventNamesRead(bool take) : held_(take) {
  if (held_) NameStore::eventNamesLock.readLock(false, false);
}

EventNamesRead::~EventNamesRead() {
  if (held_) NameStore::eventNamesLock.readUnlock();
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
