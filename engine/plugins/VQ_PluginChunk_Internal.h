// VQ_PluginChunk_Internal: the engine's object for one chunk that a C
// plug-in made (pluginContext_createChunk): the plug-in's user data and the
// chunk's handle, which carries the plug-in's callbacks. ROZ holds it in a
// chunk value (ZavuvivivuChunk) as any chunk of the older interface.
//
//   auto* chunk = new VQ_PluginChunk_Internal(callbacks, data);
//   plugin(chunk->handle());        // what the plug-in sees
//   delete chunk;                   // callbacks.deleteChunk(handle)
//
// Thread safety: used by the thread of the call or the chunk value that
// holds it.
#ifndef VQENGINE_PLUGINS_VQ_PLUGINCHUNK_INTERNAL_H
#define VQENGINE_PLUGINS_VQ_PLUGINCHUNK_INTERNAL_H

#include "eplplugin/VQ_Plugin.h"
#include "eplplugin/vq_cplugin.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuPluginType;

class VQ_PluginChunk_Internal : public VQ_Chunk {
 public:
  // A chunk of userData made by owner's library, with a copy of callbacks
  // (whose entries may be null: nothing is called for a null delete
  // callback, and a null copy callback copies the user data pointer).
  VQ_PluginChunk_Internal(ZavuvivivuPluginType* owner, const VQ_PluginChunk_Callbacks& callbacks, void* userData);
  // Calls the delete callback with the handle, then frees the handle.
  ~VQ_PluginChunk_Internal() override;

  // A new chunk whose user data the copy callback returned, with the same
  // callbacks.
  VQ_Chunk* copy(const VQ_Context& context) const override;

  // The chunk of a handle; null when the handle or its first word is null.
  static VQ_PluginChunk_Internal* of(const VQ_PluginChunk_Stubs* handle);

  VQ_PluginChunk_Stubs* handle() const { return handle_; }
  // The plug-in type whose library made the chunk: only its calls see it.
  ZavuvivivuPluginType* getOwner() const { return owner_; }
  void* getUserData() const { return userData_; }
  void setUserData(void* userData) { userData_ = userData; }
  // Set once a chunk value holds the chunk: the plug-in owns it no more.
  bool isHeld() const { return held_; }
  void setHeld(bool held) { held_ = held; }

 private:
  void* userData_;
  VQ_PluginChunk_Stubs* handle_;
  VQ_PluginChunk_Callbacks callbacks_;
  ZavuvivivuPluginType* owner_;
  bool held_ = false;
};

}  // namespace com::veloq::zavuvivivu

#endif
