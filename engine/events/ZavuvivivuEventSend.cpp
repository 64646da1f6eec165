// How ROZ code hands an event on: the routability check of a value about to
// leave its monitor instance, and the sends to channels, contexts and
// sequences of contexts.

#include <optional>
#include <string>

#include "events/SendToHelper.h"
#include "events/ZavuvivivuBoxedPrimitiveType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "runtime/EngineState.h"
#include "runtime/MethodRuntimeError.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuChannel.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

// Both tables are indexed by EPLSendMode and must keep the same order: mode 2 gives "Cannot route
// event" from this one and "cannot be routed" from the next.
const char* const ZavuvivivuEvent::sendMode[4] = {"emit", "send or enqueue", "route", "send"};
const char* const ZavuvivivuEvent::errorMessage[4] = {"cannot be emitted", "cannot be sent or enqueued",
                                                      "cannot be routed", "cannot be sent"};

namespace {

constexpr const char* kCaller = "ZavuvivivuEvent::sendTo";

[[noreturn]] void refuseDefaultContext() {
  throw MethodRuntimeError("Trying to send to a default context value, not an actual context",
                           "DefaultContextException");
}

// Where an action of sender at line sends from.
ZavuvivivuEvent::SendLocation locationOf(MThread* sender, unsigned line) {
  const char* monitor = sender == nullptr || sender->getMonitor() == nullptr
                            ? ""
                            : sender->getMonitor()->getFullName().c_str();
  return {monitor, sender == nullptr ? 0u : static_cast<unsigned>(sender->getId()), static_cast<int>(line)};
}

// Unpacks the tuple by position, so it depends on locationOf() filling it in the order monitor
// name, instance id, line.
SchedulableQueue::Position positionOf(const ZavuvivivuEvent::SendLocation& location) {
  SchedulableQueue::Position where;
  where.monitorName = std::get<0>(location);
  where.instanceId = std::get<1>(location);
  where.line = std::get<2>(location);
  return where;
}

Context* contextOf(MThread* sender) { return sender == nullptr ? nullptr : sender->getContext(); }

// The latency mark of a send from ROZ, when latency logging is on or not
// yet set up.
void markEmitLatency() {
  Platform::logLatencyTime("Zavuvivivu:emit");
}

// Logs "<prefix> <event> to context(<id>, <name>)" and whether the context
// has gone, when application logging is on.
void logContextSend(ZavuvivivuEvent::SendToHelper& helper, const char* logPrefix, uint64_t id,
                    const std::string& name, bool gone) {
  // A null prefix switches the log off for this send. The test comes first so that the event's
  // text is not built for a line nobody will see.
  if (logPrefix == nullptr || !engineLogEnabled(LoggingService::INFO)) return;
  engineLog(LoggingService::INFO, "%s %s to context(%lu, %s)%s", logPrefix, helper.stringify(),
            static_cast<unsigned long>(id), name.c_str(), gone ? " [currently empty]" : "");
}

// The collector forwards a pile object to a copy, so its address is not one to hand to another
// context; the sends below copy such an event even when the caller allows sharing.
bool inPile(ZavuvivivuEvent* event) { return event->state() != ZavuvivivuObjectBaseGC::kListState; }

}  // namespace

// Checks the declared type first and then, for what the type cannot tell, the value itself through
// notRoutableDynamic(). Returning normally means the value may be sent; each refusal is thrown as
// an IllegalArgumentException whose wording follows mode.
void ZavuvivivuEvent::throwIfNotRoutable(ZavuvivivuObjectBase* value, const EPLSendMode& mode) {
  if (value == nullptr) {
    throw MethodRuntimeError(std::string("Objects of type \"any\" with empty value ") + errorMessage[mode],
                             "IllegalArgumentException");
  }
  ZavuvivivuType* type = value->getType();
  if (!type->isSendable) {
    auto* boxed = dynamic_cast<ZavuvivivuBoxedPrimitiveType*>(type);
    const std::string& name = boxed != nullptr ? boxed->getPrimitive()->getFullName() : type->getFullName();
    throw MethodRuntimeError("Objects of type \"" + name + "\" " + errorMessage[mode], "IllegalArgumentException");
  }
  // Only a type that may contain any leaves walk marks to clear here. They are cleared before the
  // refusal below is thrown as well as when the check itself throws, so that a later walk does not
  // find them.
  const bool marks = type->mayContainAny;
  bool unroutable;
  try {
    unroutable = value->notRoutableDynamic();
  } catch (...) {
    if (marks) value->endWalk();
    throw;
  }
  if (marks) value->endWalk();
  if (unroutable) {
    throw MethodRuntimeError(std::string("Cannot ") + sendMode[mode] +
                                 " event as an \"any\" member of this event points to an unroutable type",
                             "IllegalArgumentException");
  }
}

// Does nothing for a send without a sender or while no deletion is counted in numDeleters.
// Otherwise safeToSend() may throw, so the senders call this before they deliver anything.
void ZavuvivivuEvent::checkIfDeleting(MThread* sender) {
  if (sender == nullptr || NameStore::numDeleters.load(std::memory_order_acquire) == 0) return;
  const bool marks = needCopyAcrossContexts();
  try {
    safeToSend(sender, marks);
  } catch (...) {
    if (marks) endWalk();
    throw;
  }
  if (marks) endWalk();
}

ZavuvivivuEvent::SendResult ZavuvivivuEvent::sendTo(const char* channel, MThread* sender, bool mayShare,
                                                    const char* logPrefix, unsigned line,
                                                    ChannelConfiguration::SubscriptionType type,
                                                    uint64_t channelHash) {
  markEmitLatency();
  // Sharing is switched off for SEND whatever the caller allows; the sender supplies the context
  // and location that the fuller overload takes explicitly.
  return sendTo(channel, sender, contextOf(sender), mayShare && type != ChannelConfiguration::SEND, logPrefix,
                locationOf(sender, line), type, channelHash);
}

ZavuvivivuEvent::SendResult ZavuvivivuEvent::sendTo(const char* channel, MThread* sender, Context* from,
                                                    bool mayShare, const char* logPrefix,
                                                    const SendLocation& location,
                                                    ChannelConfiguration::SubscriptionType type,
                                                    uint64_t channelHash) {
  // The filter applies to SEND alone and is asked before the helper exists, so a filtered send
  // returns an empty result without any lookup.
  if (type == ChannelConfiguration::SEND && EngineState::isEmitFiltered(channel)) return SendResult();
  const SchedulableQueue::Position where = positionOf(location);
  SendToHelper helper(this, channel, from, sender, logPrefix, where);
  checkIfDeleting(sender);

  // An engine-internal send without a context looks up with a cache of
  // its own, whose references go with it; a context's send uses the
  // context's cache and makes none.
  std::optional<ChannelConfiguration::CachedLookup> uncached;
  // The temporary cache lives in the optional, not in this expression, because entry and its queue
  // array are still read further down.
  ChannelConfiguration::CachedLookup& lookup = from != nullptr ? from->getChannelLookup(type) : uncached.emplace(1);
  const ChannelConfiguration::CachedLookup::CacheEntry* entry = lookup.lookup(channel, kCaller, type, channelHash);
  if (entry == nullptr) {
    if (logPrefix != nullptr && engineLogEnabled(LoggingService::INFO)) {
      engineLog(LoggingService::INFO, "%s %s to \"%s\", nothing subscribed to that channel", logPrefix,
                helper.stringify(), channel);
    }
    return SendResult();
  }
  const SchedulableQueue::QueueRef* first = entry->queues.get();
  const SchedulableQueue::QueueRef* last = first + entry->queueCount;
  // An event that needs copying across contexts goes out in one call per queue, so three queues
  // get three separate copies. Otherwise one call covers all three queues, with either the event
  // itself or a copy.
  if (needCopyAcrossContexts()) {
    for (const SchedulableQueue::QueueRef* q = first; q != last; ++q) helper.sendToQueues(q, q + 1, 1, true);
  } else {
    const bool share = mayShare && type != ChannelConfiguration::SEND && !inPile(this);
    helper.sendToQueues(first, last, entry->queueCount, !share);
  }
  if (helper.reachedExternal() && from != nullptr) from->addExternalSend();
  return helper.result();
}

ZavuvivivuEvent::SendResult ZavuvivivuEvent::sendTo(ZavuvivivuContext* target, MThread* sender, bool mayShare,
                                                    const char* logPrefix, unsigned line) {
  if (target == nullptr || target->getContextId() == 0) refuseDefaultContext();
  const uint64_t id = target->getContextId();
  Context::ContextRef live = Context::getContextById(id, kCaller);
  const SchedulableQueue::Position where = positionOf(locationOf(sender, line));
  SendToHelper helper(this, nullptr, contextOf(sender), sender, logPrefix, where);
  logContextSend(helper, logPrefix, id, live ? live->getName() : target->getName(), !live);
  // A context that has gone is not an error: it is logged above and the result is empty.
  if (!live) return SendResult();
  checkIfDeleting(sender);
  ZavuvivivuEvent* object = this;
  // A copy comes with one reference, which passes to the target. The event itself is still held by
  // the sender, so sharing it takes one more.
  if (!mayShare || inPile(this) || needCopyAcrossContexts()) {
    object = SendToHelper::copyForSend(this, false);
  } else {
    incrExecRefCount(1);
  }
  return live->injectFrom(contextOf(sender), object, where, true, true, false, 0);
}

ZavuvivivuEvent::SendResult ZavuvivivuEvent::sendTo(ZavuvivivuChannel* target, MThread* sender, bool mayShare,
                                                    const char* logPrefix, unsigned line) {
  if (target->isContext() && target->getContext() != nullptr) {
    return sendTo(target->getContext(), sender, mayShare, logPrefix, line);
  }
  ZavuvivivuString* name = target->getName();
  // Marked here because the overload called next does not do it; the one that takes only a line
  // marks for itself.
  markEmitLatency();
  return sendTo(name == nullptr ? "" : name->getText(), sender, contextOf(sender), mayShare, logPrefix,
                locationOf(sender, line), ChannelConfiguration::INPUT_AND_SEND);
}

ZavuvivivuEvent::SendResult ZavuvivivuEvent::sendTo(ZavuvivivuSequence* targets, MThread* sender, bool mayShare,
                                                    const char* logPrefix, unsigned line) {
  const uint64_t n = targets == nullptr ? 0 : targets->size();
  if (n == 0) return SendResult();
  checkIfDeleting(sender);
  // Every target is checked before the first delivery, so one default context refuses the whole
  // send and no earlier target has received the event.
  for (uint64_t i = 0; i < n; ++i) {
    auto* target = static_cast<ZavuvivivuContext*>((*targets)[i].o);
    if (target == nullptr || target->getContextId() == 0) refuseDefaultContext();
  }

  // Either each live target gets its own copy, or all share one object
  // holding one reference per target.
  const bool copyPerTarget = needCopyAcrossContexts();
  ZavuvivivuEvent* shared = nullptr;
  bool sharedIsCopy = false;
  if (!copyPerTarget) {
    sharedIsCopy = !mayShare || inPile(this);
    shared = sharedIsCopy ? SendToHelper::copyForSend(this, false) : this;
    // Takes all references up front, so a target that finishes early cannot free the object while
    // others still wait. With a copy and three targets the count is 1 + 3 = 4; if one target has
    // gone it drops to 3, and the release of the copy's own reference after the loop leaves 2 for
    // the two live targets.
    shared->incrExecRefCount(n);
  }
  const SchedulableQueue::Position where = positionOf(locationOf(sender, line));
  SendToHelper helper(this, nullptr, contextOf(sender), sender, logPrefix, where);
  for (uint64_t i = 0; i < n; ++i) {
    auto* target = static_cast<ZavuvivivuContext*>((*targets)[i].o);
    // Counted before the lookup, so a target that has gone counts as a send too.
    helper.countSend();
    Context::ContextRef live = Context::getContextById(target->getContextId(), kCaller);
    logContextSend(helper, logPrefix, target->getContextId(), live ? live->getName() : target->getName(), !live);
    if (!live) {
      if (shared != nullptr) shared->decrExecRefCount();
      continue;
    }
    helper.inject(live.get(), copyPerTarget ? SendToHelper::copyForSend(this, true) : shared);
  }
  if (sharedIsCopy) shared->decrExecRefCount();
  return helper.result();
}

}  // namespace com::veloq::zavuvivivu
