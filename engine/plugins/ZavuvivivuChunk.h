// ZavuvivivuChunk: the ROZ value of type "chunk", opaque plug-in data that
// ROZ code holds and hands back to plug-in methods. A chunk holds nothing,
// or one payload with its owner:
//   - a VQ_Chunk of the older C++ interface with the plug-in type that made
//     it (setChunk): a copy asks the chunk for a copy, and the chunk is
//     deleted with the value, each inside a PluginContext of that type;
//   - (CustomChunk) the custom value that a C++ ROZ plug-in returned, with
//     its plug-in type and the plug-in instance that made it: a copy is a
//     deep copy through the value's copier, and the value is released with
//     the chunk (the plug-in's deleter runs when the last reference goes).
//
//   ZavuvivivuChunk* chunk = new ZavuvivivuChunk(args);
//   delete chunk->setChunk(pluginType, made);     // the value held before
//
// Plug-in code that runs for a chunk of a monitor instance (a copy, a
// deletion) runs in a non-preemptive scope on the instance's context, with
// the context marked as running a plug-in.
//
// Thread safety: as every object value; used by its owner's thread.
#ifndef VQENGINE_PLUGINS_ZAVUVIVIVUCHUNK_H
#define VQENGINE_PLUGINS_ZAVUVIVIVUCHUNK_H

#include "connectivity/trw_data.h"
#include "types/ZavuvivivuObjectBaseGC.h"

class VQ_Chunk;

namespace com::veloq::zavuvivivu {

class ZavuvivivuPluginType;

class ZavuvivivuChunk : public ZavuvivivuObjectBaseGC {
 public:
  // An empty chunk for the owner in args.
  explicit ZavuvivivuChunk(const CorrObjBaseConstructorArgs& args);
  // Deletes the held VQ_Chunk (see the file comment).
  ~ZavuvivivuChunk() override;

  // The owning plug-in type; null for an empty chunk.
  ZavuvivivuPluginType* getPluginType() const { return pluginType_; }
  // The held chunk of the older interface; null when none.
  VQ_Chunk* getChunk() const { return chunk_; }

  // --- virtual operations, after the object base's ---
  // Stores chunk (may be null) of pluginType and returns the one held
  // before, which the caller then owns. A chunk of another plug-in type is
  // left as it is: VQ_PluginException "Attempt to modify a different
  // plug-in's chunk".
  virtual VQ_Chunk* setChunk(ZavuvivivuPluginType* pluginType, VQ_Chunk* chunk);

  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  void estimateSizeCount(memprofiler::ObjectCounter& counter) override;
  // A payload is held.
  bool isSet() override;

 protected:
  ZavuvivivuChunk(const CorrObjBaseConstructorArgs& args, ZavuvivivuPluginType* pluginType);
  // The refusal of setChunk for a chunk of another plug-in type.
  void checkSameType(ZavuvivivuPluginType* pluginType) const;
  // Deletes the held chunk, if any, as plug-in code run for the owner (the
  // destructor's release); with unpersist a held VQ_PersistentChunk is first
  // told that its written state is obsolete. Holds no chunk afterwards.
  void releaseChunk(bool unpersist);
  // Recovery: takes chunk (may be null) of pluginType without any check.
  void hold(ZavuvivivuPluginType* pluginType, VQ_Chunk* chunk) {
    pluginType_ = pluginType;
    chunk_ = chunk;
  }

 private:
  ZavuvivivuPluginType* pluginType_;
  VQ_Chunk* chunk_ = nullptr;
};

class CustomChunk : public ZavuvivivuChunk {
 public:
  // Holds one reference to custom (which may hold nothing), made by
  // ownerInstance of pluginType.
  CustomChunk(const CorrObjBaseConstructorArgs& args, ZavuvivivuPluginType* pluginType, const void* ownerInstance,
              trw_underlying_custom_t custom);
  // Releases the reference (see the file comment).
  ~CustomChunk() override;

  // The plug-in instance that made the value.
  const void* getOwnerInstance() const { return ownerInstance_; }
  const trw_underlying_custom_t& getCustom() const { return custom_; }

  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  bool isSet() override;

 protected:
  // Recovery: takes over custom (one reference) made by ownerInstance of
  // pluginType; the chunk held nothing before.
  void holdCustom(ZavuvivivuPluginType* pluginType, const void* ownerInstance, trw_underlying_custom_t custom) {
    hold(pluginType, nullptr);
    ownerInstance_ = ownerInstance;
    custom_ = custom;
  }

 private:
  const void* ownerInstance_;
  trw_underlying_custom_t custom_;
};

}  // namespace com::veloq::zavuvivivu

#endif
