// jplugin::ZavuvivivuPlugin::EventHandler: the receiver queue of one Java
// event handler (a com.veloq.epl.plugin.EventHandler) that plug-in code
// subscribed under one plug-in class. An EventReceiver of capacity 10000
// named "Java Plugin event handler" (address ""), counted in the input-queue
// slot that every plug-in handler shares, subscribed to the handler's
// channels in the input and send tables and registered with the engine's
// receivers. Its job hands each queued event's text and channel to the
// handler's handleEvent, with the receiver itself as the call's context in
// the thread's call state; what handleEvent throws is logged at ERROR and
// the next event delivered.
//
//   IntrusivePtr<EventHandler> r(new EventHandler(api, handler, channels, pluginClass, true), "...");
//   ...
//   r->invalidate();   // no handleEvent starts after it; never waits
//
// Thread safety: deliveries run on scheduler threads, one at a time per
// receiver, and call Java with no engine lock held, so handleEvent may
// itself subscribe, unsubscribe and send. The handler reference is guarded
// by the mutex "EventHandler", taken briefly and alone or inside the
// queue's mutex; channels change under the subscriptions lock.
#ifndef VQENGINE_JAVA_ZAVUVIVIVUPLUGINEVENTHANDLER_H
#define VQENGINE_JAVA_ZAVUVIVIVUPLUGINEVENTHANDLER_H

#include <jni.h>

#include <string>
#include <vector>

#include "execution/EventReceiver.h"
#include "java/plugins/ZavuvivivuPlugin.h"
#include "javalink/JavaReferences.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu::jplugin {

class ZavuvivivuPlugin::EventHandler final : public EventReceiver {
 public:
  static constexpr unsigned long kCapacity = 10000;
  // The executor kinds of the events it takes: each event keeps its text
  // and its channel.
  static constexpr int kExecutors = 22;

  // Subscribed to channels and registered. blocking: every handleEvent is
  // declared to the scheduler as possibly blocking. The class loader of
  // pluginClass, or without one the calling thread's context class loader,
  // is kept for the receiver's life. A bad channel array throws before
  // anything is subscribed.
  EventHandler(const java::details::JAPI& api, const ObjectRef& handler, jobjectArray channels,
               const ClassRef& pluginClass, bool blocking);
  ~EventHandler() override;

  // The channels of a Java String array, each converted before any is
  // used: a null array or element throws java::NullPointerException.
  static std::vector<std::string> channelNames(const java::details::JAPI& api, jobjectArray channels);
  // Throws java::NullPointerException "Null channel array" for a null one.
  static void requireChannels(jobjectArray channels);

  // Each channel adds one subscription (DEBUG "Subscribing Java Plugin to
  // channels: a, b, ").
  void addChannels(const java::details::JAPI& api, jobjectArray channels);
  // Each channel drops one; true when none is left.
  bool removeChannels(const java::details::JAPI& api, jobjectArray channels);

  // No handleEvent starts after it returns: the queue is emptied for good,
  // the handler dropped, the subscriptions cleared and the receiver
  // disconnected. A handleEvent in progress runs to its end.
  void invalidate();

  bool isBlocking() const { return blocking_; }

  // --- EventReceiver ---
  const std::string& getName() const override;
  const std::string& getAddress() const override;
  int desiredExecutor() override { return kExecutors; }
  void showMessage(const message::Message& message) override;
  // Idle while the handler is set, empty once it is gone.
  void batchCompleteLocked(com::veloq::AutoMutex& held) override;

 private:
  void logChannels(const char* what, const std::vector<std::string>& names);
  // Logs the names, then adds one subscription per name.
  void subscribe(const std::vector<std::string>& names);

  ObjectRef handler_;
  ClassRef pluginClass_;
  ObjectRef classLoader_;
  com::veloq::Mutex lock_{"EventHandler"};
  bool blocking_;
};

}  // namespace com::veloq::zavuvivivu::jplugin

#endif
