// JPluginCallState: what a thread that the engine called into Java plug-in
// code knows about that call, for the natives that the Java code calls back
// into (sending events, declaring that it blocks, asking for its context,
// subscribing handlers).
//
// jplugin::AutoContext describes one engine call into plug-in code: the
// queue on whose behalf the Java code runs (the calling monitor instance's
// context, or the receiver queue of an event handler; may be empty), the
// non-preemptive caller record of the call (may be null) and the plug-in's
// Java class (may be empty). The code making the call keeps it on its stack
// and publishes it with a CallStateScope:
//
//   jplugin::AutoContext state(queue, &caller, plugin->pluginClass);
//   jplugin::CallStateScope scope(state);
//   ... call Java ...
//
// The scope's end sets the slot back to null, never to an earlier value: a
// call into Java is never nested inside another on one thread.
//
// ShutdownCallbackScope marks the thread while a plug-in's shutdown callback
// runs. That callback runs with the name store's writer lock held, so a
// native that would take the name store's reader lock must refuse instead
// (ZavuvivivuException "Shutting down plugin") rather than wait forever.
//
// Thread safety: everything here reads or writes only the calling thread's
// own state.
#ifndef VQENGINE_JAVA_JPLUGINCALLSTATE_H
#define VQENGINE_JAVA_JPLUGINCALLSTATE_H

#include "execution/SchedulableQueue.h"
#include "javalink/JavaReferences.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::zavuvivivu::jplugin {

struct AutoContext {
  // The label of the context reference that a call state holds.
  static constexpr const char* kReason = "plugin::ZavuvivivuPlugin";

  AutoContext(SchedulableQueue* queue, SchedulableQueue::AutoThreadNonpreemptiveCaller* caller,
              const java::details::Global<java::details::APIs::Class>& pluginClass)
      : context(queue, kReason), caller(caller), pluginClass(pluginClass) {}
  AutoContext(const AutoContext&) = delete;
  AutoContext& operator=(const AutoContext&) = delete;

  IntrusivePtr<SchedulableQueue> context;
  SchedulableQueue::AutoThreadNonpreemptiveCaller* caller;
  java::details::Global<java::details::APIs::Class> pluginClass;
};

// The calling thread's current call state; null outside engine calls into
// plug-in code (and on threads that Java code started itself).
AutoContext* currentCallState();

// Publishes a call state for its lifetime (see the file comment).
class CallStateScope {
 public:
  explicit CallStateScope(AutoContext& state);
  ~CallStateScope();
  CallStateScope(const CallStateScope&) = delete;
  CallStateScope& operator=(const CallStateScope&) = delete;
};

// True while the calling thread runs a plug-in's shutdown callback.
bool inShutdownCallback();

class ShutdownCallbackScope {
 public:
  ShutdownCallbackScope();
  ~ShutdownCallbackScope();
  ShutdownCallbackScope(const ShutdownCallbackScope&) = delete;
  ShutdownCallbackScope& operator=(const ShutdownCallbackScope&) = delete;

 private:
  bool outer_;
};

}  // namespace com::veloq::zavuvivivu::jplugin

#endif
