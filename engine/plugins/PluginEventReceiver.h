// PluginEventReceiver: the engine's receiver queue of one C++ plug-in event
// handler (ZavuvivivuEPLPlugin::PluginEventHandler::Receiver as libvqclient
// sees it). It is an EventReceiver of capacity 10000 named "C++ Plugin event
// handler", counted in the engine's input-queue counter that every plug-in
// handler queue shares, subscribed to the handler's channels for what ROZ sends there
// and registered with the engine's receivers; its job hands each queued
// event to the handler function with the handler's key, the event type's
// name, the payload (which the handler takes over) and the channel:
//   kind 0: the event's text (a string), the type name read from the text
//           before the first "(" ("" without one); executor kind 22;
//   kind 1: a map of the event's fields (chunks and contexts written as
//           placeholders); executor kind 21; an event emitted as text only
//           is not delivered (the engine's log coalescer says so).
// A failure (a false answer at DEBUG, an exception at ERROR) stays with its
// event: the rest of the batch is delivered. The queue's address is "".
// While the handler runs, the thread's call scope names this receiver as
// the queue (so the plug-in cannot unsubscribe from inside its handler) and
// carries a non-preemptive guard with the handler's blocking flag.
//
//   auto* receiver = new PluginEventReceiver(handler);   // subscribed
//   handler.receiver.reset(receiver, "...");
//   ...
//   receiver->destroy();   // once, with no engine lock held
//
// Thread safety: the job runs on scheduler threads; channels change under
// subscriptionsLock() (the binding holds its own mutex first). destroy()
// waits for a delivery in progress, so the handler's key is never used
// after its release function ran.
#ifndef VQENGINE_PLUGINS_PLUGINEVENTRECEIVER_H
#define VQENGINE_PLUGINS_PLUGINEVENTRECEIVER_H

#include <string>

#include "connectivity/PluginHostClasses.h"
#include "execution/EventReceiver.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {

class PluginEventReceiver final : public EventReceiver, public ZavuvivivuEPLPlugin::PluginEventHandler::Receiver {
 public:
  static constexpr unsigned long kCapacity = 10000;

  // Subscribes to every channel of handler and joins the engine's
  // receivers; keeps what delivery needs of handler (not handler itself).
  explicit PluginEventReceiver(const ZavuvivivuEPLPlugin::PluginEventHandler& handler);
  ~PluginEventReceiver() override;

  // Stops delivery, drops the subscriptions, disconnects the queue and
  // calls the handler's release function with its key. Once; never under
  // an engine lock.
  void destroy();

  // --- EventReceiver ---
  const std::string& getName() const override;
  const std::string& getAddress() const override;
  int desiredExecutor() override;
  void showMessage(const message::Message& message) override;
  void batchCompleteLocked(com::veloq::AutoMutex& held) override;
  // Map handlers cannot take an emitted text: said once per summary period
  // through the engine's log coalescer.
  void textOnlyEvent(const std::string& text, const std::string& channel) override;

  // Both bases count through the queue's one counter.
  void incrRefCount(const char* label) override { EventReceiver::incrRefCount(label); }
  void decrRefCount(const char* label) override { EventReceiver::decrRefCount(label); }

 private:
  void deliverText(const message::Message& message);
  void deliverMaps(const message::Message& message);
  // One call of the handler function, which takes payload over, in this
  // receiver's call scope; its answer.
  bool call(const char* typeName, trw_underlying_data_t payload, const char* channel);

  void* key_;
  uint64_t kind_;
  vq_event_handler_t handler_;
  vq_release_t release_;
  bool mayBlock_;
  // Held while a message is delivered and while destroy stops delivery.
  com::veloq::Mutex deliveryLock_{"ZavuvivivuEPLPlugin::PluginEventHandler::Receiver"};
  bool stopped_ = false;
};

}  // namespace com::veloq::zavuvivivu

#endif
