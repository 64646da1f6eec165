// jplugin::ZavuvivivuPlugin: the engine side of the Java class
// "com.veloq.epl.plugin.Zavuvivivu", through which Java ROZ plug-in code
// sends events (as event text, to a channel's subscribers or to contexts),
// declares that its call may block, and subscribes event handlers to
// channels.
//
// The natives find whom they act for in the thread's call state
// (JPluginCallState.h): a plug-in method run for a context sends from that
// context, a handler's handleEvent from the handler's receiver queue, and
// code on a thread of the plug-in's own from no queue at all. An event is
// parsed once, only when it has a target, and shared by its targets.
//
// Handlers: each (plug-in class, handler object) pair has one receiver
// queue (ZavuvivivuPlugin::EventHandler) in `handlers`, matched by Java
// identity; a plug-in's unload removes its class's entries with
// `handlers.eraseClass(pluginClass)` while holding `handlerMutex`.
//
// Thread safety: init runs once, while Java support starts, before any
// plug-in code. The natives may run on any Java thread. `handlerMutex`
// guards `handlers`; it is taken before a receiver's subscriptions lock and
// its handler lock, never while either is held.
#ifndef VQENGINE_JAVA_ZAVUVIVIVUPLUGIN_H
#define VQENGINE_JAVA_ZAVUVIVIVUPLUGIN_H

#include <jni.h>

#include <cstdint>

#include "execution/ChannelConfiguration.h"
#include "java/plugins/JPluginCallState.h"
#include "javalink/JavaReferences.h"
#include "plugins/PluginHandlerCache.h"
#include "threads/Mutex.h"

namespace java::details {
class JAPI;
}

namespace com::veloq::zavuvivivu::jplugin {

namespace details {

// System.identityHashCode of what a reference refers to (0 for none), on
// whatever thread asks (attached under threadName, "IdentityHashCode" unless
// the caller names its purpose, when needed).
struct IdentityHashCode {
  template <typename Ref>
  int32_t operator()(const Ref& ref) const {
    return of(ref.get());
  }
  static int32_t of(jobject object, const char* threadName = "IdentityHashCode");
};

// JNI IsSameObject of two references (attached under threadName when
// needed); two empty references are the same.
struct SameObject {
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return same(a.get(), b.get());
  }
  static bool same(jobject a, jobject b, const char* threadName = "SameObject");
};

}  // namespace details

class ZavuvivivuPlugin {
 public:
  ZavuvivivuPlugin() = delete;

  class EventHandler;
  using AutoContext = jplugin::AutoContext;
  using ClassRef = java::details::Global<java::details::APIs::Class>;
  using ObjectRef = java::details::Global<java::details::APIs::Object>;
  using Handlers = com::veloq::PluginHandlerCache<ClassRef, ObjectRef, EventHandler, details::IdentityHashCode,
                                                  details::SameObject>;

  // Registers the seven natives of "com.veloq.epl.plugin.Zavuvivivu" in one
  // call, then resolves EventHandler.handleEvent. A missing class or member
  // throws its Java exception's mirror; a refused registration
  // java::JAPIException "Registering natives failed".
  static void init(const java::details::JAPI& api);

  // --- the natives' engine entries: (api, receiver, the Java arguments) ---
  // Every failure is thrown (PluginException for the engine's own) and
  // reaches the Java caller as its exception; nothing is sent then.

  // To every subscriber of channel; with none the text is not even read.
  static void sendTo(const java::details::JAPI& api, jclass receiver, jstring event, jstring channel);
  // To one context (a com.veloq.epl.plugin.Context).
  static void sendTo(const java::details::JAPI& api, jclass receiver, jstring event, jobject context);
  // Once to each distinct context of the array.
  static void sendTo(const java::details::JAPI& api, jclass receiver, jstring event, jobjectArray contexts);
  // Declares the current call as possibly blocking; logged at DEBUG and
  // otherwise ignored where there is no call to declare.
  static void pluginMethodBlocking(const java::details::JAPI& api, jclass receiver);
  // Adds channels to the handler's receiver, made on first use.
  static void subscribe(const java::details::JAPI& api, jclass receiver, jobject handler, jobjectArray channels);
  // Removes channels; the receiver goes with its last one.
  static void unsubscribe(const java::details::JAPI& api, jclass receiver, jobject handler, jobjectArray channels);
  // Removes the handler's receiver with all its channels.
  static void unsubscribe(const java::details::JAPI& api, jclass receiver, jobject handler);

  // The channel lookups of sendTo, made on first use and kept for the
  // process.
  static ChannelConfiguration::NonContextCache& sendToCache();

  // EventHandler.handleEvent(String, String); null until init.
  static jmethodID eventHandler_handleEvent;
  // Every subscribed handler, guarded by handlerMutex. Both live for the
  // process.
  static com::veloq::Mutex& handlerMutex;
  static Handlers& handlers;
};

}  // namespace com::veloq::zavuvivivu::jplugin

#endif
