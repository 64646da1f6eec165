/*
 * Links the engine's objects to the C handle given to a plug-in library, so that code holding just
 * the handle can get back to the scope of its call.
 */
#include "plugins/TrackingStructure.h"

#include "execution/Context.h"
#include "execution/MThread.h"
#include "plugins/PluginCFunctions.h"
#include "plugins/ZavuvivivuPluginType.h"

namespace com::veloq::zavuvivivu {

namespace {

// The cast is unchecked: the instance's context must be a SchedulableQueue.
SchedulableQueue* queueOf(MThread* instance) {
  return instance == nullptr ? nullptr : static_cast<SchedulableQueue*>(instance->getContext());
}

}  // namespace

// Members are built in declaration order, so `context` takes the address of `embedded` before that
// exists; nothing may read through it until the body runs. The handle stores `this`, so the scope
// must stay where it was built.
TrackingStructure::TrackingStructure(ZavuvivivuPluginType* pluginType, MThread* instance)
    : context(&embedded),
      engineHandle(pluginType == nullptr ? nullptr : pluginType->getCEngineHandle()),
      contextHandle{this, &pluginContext_Functions},
      embedded(instance, IntrusivePtr<SchedulableQueue>(queueOf(instance), "PluginContext"), pluginType, nullptr) {
  // The thread's slot may still hold what an earlier call left in it.
  SavedException::clear();
}

// The cast holds because the constructor puts `this` in the handle's first word.
TrackingStructure* TrackingStructure::of(const VQ_PluginContext_Stubs* handle) {
  return handle == nullptr ? nullptr : static_cast<TrackingStructure*>(handle->engine);
}

}  // namespace com::veloq::zavuvivivu
