// details::EventHandler: the receiver queue of one event handler that a
// plug-in of the older C++ interface subscribed (VQ_EventHandlerInterface,
// through PluginZavuvivivuImplementation). An EventReceiver of capacity
// 10000 named "C++ Plugin event handler" (address ""), counted in one
// shared slot of the engine's input-queue counters, subscribed to the
// handler's channels and registered with the engine's receivers. Its job
// hands each queued event's text and channel to the handler, inside a
// PluginContext of the plug-in type with no monitor instance; what the
// handler throws is logged at ERROR and the next event delivered.
//
//   IntrusivePtr<EventHandler> r(new EventHandler(handler, type, first, last), "...");
//   ...
//   r->invalidate();       // under the table's mutex: no call starts after it
//   r->awaitDelivery();    // with no lock held: a call in progress has ended
//
// Thread safety: deliveries run on scheduler threads, one at a time per
// receiver. The handler and the delivering thread are guarded by the
// mutex "EventHandler", taken alone and briefly (never across the
// handler's call); channels change under the subscriptions lock.
// invalidate never waits; awaitDelivery waits for a call running on
// another thread and returns at once on the delivering thread itself, so a
// handler may unsubscribe itself from inside its call.
#ifndef VQENGINE_PLUGINS_EVENTHANDLER_H
#define VQENGINE_PLUGINS_EVENTHANDLER_H

#include <memory>
#include <string>
#include <thread>

#include "execution/EventReceiver.h"
#include "eplplugin/VQ_Plugin.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuPluginType;
}

namespace com::veloq::zavuvivivu::plugin::details {

class EventHandler final : public EventReceiver {
 public:
  static constexpr unsigned long kCapacity = 10000;

  // Subscribed to the channels [first, last) and registered. A null name
  // throws VQ_PluginException, nothing subscribed.
  EventHandler(const std::shared_ptr<VQ_EventHandlerInterface>& handler, ZavuvivivuPluginType* type,
               const char* const* first, const char* const* last);
  ~EventHandler() override;

  // Adds the channels (DEBUG "Subscribing C++ Plugin to channels: a, b, ").
  // A null name throws VQ_PluginException; the names before it are added.
  void addChannels(const char* const* first, const char* const* last);
  // Removes the channels; true when none is left. A null name as above.
  bool removeChannels(const char* const* first, const char* const* last);

  // No handler call starts after it returns: the handler is dropped, the
  // subscriptions cleared and the receiver disconnected. Never waits.
  void invalidate();
  // Returns once a handler call running on another thread has ended; at
  // once on the thread of the call itself.
  void awaitDelivery();

  // --- EventReceiver ---
  const std::string& getName() const override;
  const std::string& getAddress() const override;
  int desiredExecutor() override;
  void showMessage(const message::Message& message) override;
  // Idle while the handler is set, empty once it is gone.
  void batchCompleteLocked(com::veloq::AutoMutex& held) override;

 private:
  static void checkNames(const char* const* first, const char* const* last);
  static void logNames(const char* what, const char* const* first, const char* const* last);

  std::shared_ptr<VQ_EventHandlerInterface> handler_;
  com::veloq::Mutex handlerLock_{"EventHandler"};
  ZavuvivivuPluginType* type_;
  // The thread inside a handler call; none between calls.
  std::thread::id delivering_;
  com::veloq::Condition deliveryEnded_{handlerLock_};
};

}  // namespace com::veloq::zavuvivivu::plugin::details

#endif
