/*
 * Delivers queued events to a plug-in's handler and lets that handler be withdrawn while a
 * delivery may be running. showMessage takes its own reference to the handler and records its
 * thread for each event, both under handlerLock_. invalidate removes the handler under the same
 * lock, so later events find none, and awaitDelivery then waits for the recorded thread to clear.
 * Calling them in that order is what guarantees that no handler call is left running on another
 * thread.
 */
#include "plugins/EventHandler.h"

#include <exception>

#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "logging/LoggingService.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "plugins/PluginContext.h"
#include "plugins/PluginEventDelivery.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu::plugin::details {

using logging::LoggingService;

namespace {

// Executor kinds: external-event wrappers carrying their text.
constexpr int kHandlerExecutors = 22;

// Built on first use and kept for the life of the process, so getName can return it by reference.
const std::string& receiverName() {
  static const std::string name("C++ Plugin event handler");
  return name;
}

}  // namespace

EventHandler::EventHandler(const std::shared_ptr<VQ_EventHandlerInterface>& handler, ZavuvivivuPluginType* type,
                           const char* const* first, const char* const* last)
    : EventReceiver(kCapacity, Context::inputQueuesSize.slotAt(kPluginHandlerCounterPosition), false),
      handler_(handler),
      type_(type) {
  // Refused before anything is subscribed: a new handler leaves nothing.
  checkNames(first, last);
  // Freed through its last reference: the table's, the registry's or a
  // running job's.
  setSelfOwned();
  addChannels(first, last);
  // Comes last, once the channels are in place.
  EventReceiver::addReceiver(this);
}

EventHandler::~EventHandler() = default;

void EventHandler::checkNames(const char* const* first, const char* const* last) {
  for (const char* const* name = first; name != last; ++name)
    if (*name == nullptr) throw VQ_PluginException("Null channel name");
}

// Stops at a null name because logging comes before the callers' own check, and appending null to
// a string is undefined. For "a", null, "b" the line ends after "a, ".
void EventHandler::logNames(const char* what, const char* const* first, const char* const* last) {
  if (!engineLogEnabled(LoggingService::DEBUG)) return;
  std::string line(what);
  for (const char* const* name = first; name != last && *name != nullptr; ++name) (line += *name) += ", ";
  engineLog(LoggingService::DEBUG, "%s", line.c_str());
}

// One lock covers the whole loop. With "a" followed by null, "a" stays subscribed and the lock is
// released as the exception leaves.
void EventHandler::addChannels(const char* const* first, const char* const* last) {
  logNames("Subscribing C++ Plugin to channels: ", first, last);
  com::veloq::AutoMutex held(&subscriptionsLock());
  for (const char* const* name = first; name != last; ++name) {
    if (*name == nullptr) throw VQ_PluginException("Null channel name");
    addChannelLocked(*name, ChannelConfiguration::SEND);
  }
}

bool EventHandler::removeChannels(const char* const* first, const char* const* last) {
  logNames("Unsubscribing C++ Plugin from channels: ", first, last);
  {
    com::veloq::AutoMutex held(&subscriptionsLock());
    for (const char* const* name = first; name != last; ++name) {
      if (*name == nullptr) throw VQ_PluginException("Null channel name");
      removeChannelLocked(*name);
    }
  }
  // Asked after the lock is released, so the answer describes the channels at that moment: one
  // added meanwhile by another thread makes it false.
  return getChannels().empty();
}

// Takes the two locks one after the other, not nested. Swapping the handler into a local under
// handlerLock_ delays its possible destruction, which runs plug-in code, until the function ends.
void EventHandler::invalidate() {
  std::shared_ptr<VQ_EventHandlerInterface> dropped;
  {
    com::veloq::AutoMutex held(&handlerLock_);
    dropped.swap(handler_);
  }
  {
    com::veloq::AutoMutex held(&subscriptionsLock());
    clearChannelsLocked();
  }
  // A run in progress disconnects when it ends.
  disconnect();
  // The plug-in's object goes here, outside every lock, unless a delivery
  // still holds its own copy.
}

void EventHandler::awaitDelivery() {
  com::veloq::AutoMutex held(&handlerLock_);
  // A handler that unsubscribes itself arrives here on its own delivering thread; waiting would
  // block it on the end of its own call.
  if (delivering_ == std::this_thread::get_id()) return;
  while (delivering_ != std::thread::id()) deliveryEnded_.wait();
}

const std::string& EventHandler::getName() const { return receiverName(); }

const std::string& EventHandler::getAddress() const {
  static const std::string none;
  return none;
}

int EventHandler::desiredExecutor() { return kHandlerExecutors; }

// Takes handlerLock_ while the caller's lock is held. Code that holds handlerLock_ must therefore
// not go on to take that other lock, or the two could deadlock.
void EventHandler::batchCompleteLocked(com::veloq::AutoMutex& held) {
  com::veloq::AutoMutex handlerHeld(&handlerLock_);
  setRunningStateLocked(handler_ != nullptr ? BaseContinuation::IDLE : BaseContinuation::EMPTY, held);
}

void EventHandler::showMessage(const message::Message& message) {
  const message::EventSeq* seq = message.getEventSeq();
  // The handler is looked up anew for each event: if it unsubscribes during the first of three,
  // the other two are not delivered.
  for (uint64_t i = 0; i < seq->count; ++i) {
    const message::EventMessage& event = seq->events[i];
    std::shared_ptr<VQ_EventHandlerInterface> handler;
    {
      // Checking the handler and recording the thread form one step under the lock. After
      // invalidate, a delivery has either recorded itself, so awaitDelivery sees it, or finds the
      // handler gone.
      com::veloq::AutoMutex held(&handlerLock_);
      // Gone: what is left of the batch was queued for a handler that
      // unsubscribed.
      if (handler_ == nullptr) return;
      handler = handler_;
      delivering_ = std::this_thread::get_id();
    }
    if (engineLogEnabled(LoggingService::DEBUG)) {
      engineLog(LoggingService::DEBUG, "entering %s (%p)", receiverName().c_str(), static_cast<void*>(this));
      engineLog(LoggingService::DEBUG, "Handling event: %s on channel %s", event.text.c_str(), event.channel.c_str());
    }
    // Both handlers swallow the exception so that control reaches the code below that clears
    // delivering_; otherwise a thread in awaitDelivery would wait forever. The guard and context
    // end with this block, before the delivery counts as over.
    try {
      SchedulableQueue::AutoThreadNonpreemptiveCaller guard(this, !type_->nonBlock());
      PluginContext context(nullptr, IntrusivePtr<SchedulableQueue>(this, "EventHandler::showMessage"), type_,
                            &guard);
      handler->handleEvent(context, event.text.c_str(), event.channel.c_str());
    } catch (const std::exception& e) {
      engineLog(LoggingService::ERROR, "Caught exception in C++ plugin event handler processing event %s: %s",
                event.text.c_str(), e.what());
    } catch (...) {
      engineLog(LoggingService::ERROR, "Caught unknown exception in C++ plugin event handler processing event %s",
                event.text.c_str());
    }
    // Dropped before the end is announced and outside the lock. If this is the last reference, the
    // plug-in's object is destroyed before any waiting thread goes on.
    handler.reset();
    com::veloq::AutoMutex held(&handlerLock_);
    delivering_ = std::thread::id();
    deliveryEnded_.broadcast();
  }
}

}  // namespace com::veloq::zavuvivivu::plugin::details
