/*
 * Ties a C plug-in's chunk data to an engine object and runs the plug-in's callbacks when that
 * object is copied or destroyed, passing them the chunk's handle.
 */
#include "plugins/VQ_PluginChunk_Internal.h"

#include "plugins/PluginCFunctions.h"

namespace com::veloq::zavuvivivu {

// The handle points at this object's own callbacks_, so the caller's table need not outlive the
// call. That member is filled after the handle is made, which works because only its address is
// taken here.
VQ_PluginChunk_Internal::VQ_PluginChunk_Internal(ZavuvivivuPluginType* owner, const VQ_PluginChunk_Callbacks& callbacks,
                                                 void* userData)
    : userData_(userData),
      handle_(new VQ_PluginChunk_Stubs{this, &pluginChunk_Functions, &callbacks_}),
      callbacks_(callbacks),
      owner_(owner) {}

VQ_PluginChunk_Internal::~VQ_PluginChunk_Internal() {
  // The callback runs while the handle and the user data are still in place, since it may read
  // both; the handle must be freed after it.
  if (callbacks_.deleteChunk != nullptr) callbacks_.deleteChunk(handle_);
  delete handle_;
}

VQ_Chunk* VQ_PluginChunk_Internal::copy(const VQ_Context&) const {
  // The callback returns new user data, not a chunk; the engine's object around it is made below.
  // Without a callback, both chunks hold the same pointer.
  void* copied = callbacks_.copyChunk == nullptr ? userData_ : callbacks_.copyChunk(handle_);
  auto* made = new VQ_PluginChunk_Internal(owner_, callbacks_, copied);
  made->held_ = true;  // the chunk value that asked for the copy holds it
  return made;
}

// Relies on the constructor having stored the chunk's address in the handle's first word.
VQ_PluginChunk_Internal* VQ_PluginChunk_Internal::of(const VQ_PluginChunk_Stubs* handle) {
  return handle == nullptr ? nullptr : static_cast<VQ_PluginChunk_Internal*>(handle->engine);
}

}  // namespace com::veloq::zavuvivivu
