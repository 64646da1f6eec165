// TrackingStructure: the scope of one call from the engine into a C plug-in
// library (a plug-in function, the version and capability calls,
// InitLibrary, ShutdownLibrary, ThreadEnded). It owns the context handle
// that the library is given, whose first word points back here, and the
// call's PluginContext, which is the thread's current plug-in context while
// the scope lives.
//
//   TrackingStructure scope(pluginType, instance);    // instance may be null
//   entry(scope.handle());
//
// The handle and everything reached through it are valid only during the
// call. The thread's saved-exception slot is emptied when the scope opens,
// so a call never sees what an earlier call left unread (the kind stays). The context has no non-preemptive caller: a C call never asks it.
//
// Thread safety: built on the calling thread's stack, used by it alone.
#ifndef VQENGINE_PLUGINS_TRACKINGSTRUCTURE_H
#define VQENGINE_PLUGINS_TRACKINGSTRUCTURE_H

#include "eplplugin/vq_cplugin.h"
#include "plugins/PluginContext.h"

namespace com::veloq::zavuvivivu {

class MThread;
class ZavuvivivuPluginType;

class TrackingStructure {
 public:
  // A scope for a call of pluginType's library on behalf of instance (null:
  // outside any monitor instance).
  TrackingStructure(ZavuvivivuPluginType* pluginType, MThread* instance);
  TrackingStructure(const TrackingStructure&) = delete;
  TrackingStructure& operator=(const TrackingStructure&) = delete;

  // The scope of a context handle the engine made; null for a null handle.
  static TrackingStructure* of(const VQ_PluginContext_Stubs* handle);

  const VQ_PluginContext_Stubs* handle() const { return &contextHandle; }

  PluginContext* context;
  VQ_PluginZavuvivivuInterface_Stubs* engineHandle;
  VQ_PluginContext_Stubs contextHandle;
  PluginContext embedded;
};

}  // namespace com::veloq::zavuvivivu

#endif
