// PluginEventDelivery: how events that plug-ins send reach their queues,
// for every plug-in interface: the read side of the event-names lock while
// an event is built off a context's thread, the building of the event from
// its text or its fields, and the delivery of one built event to its target
// queues.
//
//   NameStore::Locker::HoldingParsedEvents names(!onContextThread);
//   NameStoreReadLock nameStore(false);
//   DistributableExecutor* executor = buildPluginEvent(flags, typeName, value, channel, nameStore);
//   nameStore.release();
//   deliverPluginEvent(sender, targets, executor, "cpp::plugin::sendTo", pluginType);
//
// Thread safety: any thread; a sender (a context or a plug-in receiver)
// must be the queue whose job runs on the calling thread.
#ifndef VQENGINE_PLUGINS_PLUGINEVENTDELIVERY_H
#define VQENGINE_PLUGINS_PLUGINEVENTDELIVERY_H

#include <cstdint>

#include "connectivity/data_t.h"
#include "execution/ChannelConfiguration.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {

// The input-queue counter (Context::inputQueuesSize.slotAt) in which the
// receiver queues of every plug-in event handler, of any interface, count
// what they hold.
constexpr uint64_t kPluginHandlerCounterPosition = 0x77cfa1eef01bca90;

class DistributableExecutor;
class SchedulableQueue;
class ZavuvivivuPluginType;

// The one event for receivers of executor kinds flags: parsed from a text
// value, or made from a map value of the fields of typeName (null: ""). Null
// for a text that is no event (a clock line). Throws std::exception
// subclasses naming the fault (the parser's, or a value of another kind).
DistributableExecutor* buildPluginEvent(unsigned long flags, const char* typeName,
                                        com::tarnwell::connectivity10_11_1::data_t& value, const char* channel,
                                        NameStoreReadLock& nameStore);

// Queues executor, which holds one reference per target, on every target
// in order (SchedulableQueue::nonVuzezezOvuverEnqueueTo, source "plugin").
// With a sender the scheduler's rules for full queues between queues
// apply; without one the read side of Context::mrsw is held for the whole
// delivery, holding off stop-the-world operations as a running context
// does, and a full target blocks the caller. A wait cut short because
// plugin shuts down throws ZavuvivivuException.
void deliverPluginEvent(SchedulableQueue* sender, const ChannelConfiguration::QueueSet& targets,
                        DistributableExecutor* executor, const char* tag, ZavuvivivuPluginType* plugin);

}  // namespace com::veloq::zavuvivivu

#endif
