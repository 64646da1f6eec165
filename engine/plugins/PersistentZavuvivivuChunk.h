// PersistentZavuvivivuChunk, PersistentCustomChunk: the chunk values of
// persistent monitor instances (ZavuvivivuChunkType::makeChunk and
// makeCustom choose them). Each owns one row of the table "+chunks"
// (ZavuvivivuChunkType::table), keyed by its owner's persistent id and its
// own object id, with one cell:
//
//   "chunkId"  REFERENCE  the id the plug-in gives the payload, 0 for none
//
// The engine keeps only that id; the plug-in rebuilds the payload from it
// after a restart (PluginContext::recoveredChunks for chunks of the older
// C++ interface, ZavuvivivuEPLPluginBinding's recovered chunks for custom
// values) and recovery hands it back to the value (recoverValues).
//
// A new value takes the next object id and joins its owner's new objects,
// so its row is written at the owner's next snapshot (persistImpl); a
// changed payload marks it dirty again. Its destruction first records the
// removal of the row and takes the plug-in's chunk out of its owner's dirty
// chunks, then releases the payload as a plain chunk does.
//
// Thread safety: as every chunk value; used by its owner's thread (and the
// persistence snapshot while that thread is suspended).
#ifndef VQENGINE_PLUGINS_PERSISTENTZAVUVIVIVUCHUNK_H
#define VQENGINE_PLUGINS_PERSISTENTZAVUVIVIVUCHUNK_H

#include <cstdint>

#include "plugins/ZavuvivivuChunk.h"
#include "runtime/DirtyableObject.h"

namespace com::veloq::zavuvivivu {

class PersistentZavuvivivuChunk : public ZavuvivivuChunk, public persistence::DirtyableObject {
 public:
  // A new empty value for the owner in args, registered with it.
  explicit PersistentZavuvivivuChunk(const CorrObjBaseConstructorArgs& args);
  // An empty value being recovered under the object id of its row; its row
  // exists already.
  static PersistentZavuvivivuChunk* makeRecovering(const CorrObjBaseConstructorArgs& args, uint64_t objectId);
  ~PersistentZavuvivivuChunk() override;

  // As ZavuvivivuChunk's; a chunk that is not a VQ_PersistentChunk is
  // refused with VQ_PluginException "Cannot set a non-persistent chunk in a
  // persistent monitor" (nothing changed). A change marks the value dirty.
  VQ_Chunk* setChunk(ZavuvivivuPluginType* pluginType, VQ_Chunk* chunk) override;
  // Writes the row: the held persistent chunk's id, or 0.
  void persistImpl() override;
  // The plug-in's chunk rebuilt under the row's id, with its plug-in type;
  // nothing when the plug-in rebuilt none. The row stays stored.
  void recoverValues(const persistence::TypedValuesImpl<8, 1>& row,
                     persistence::RecoveredObjects* recovered) override;
  // A row is stored for the value.
  bool isPersisted() const { return persisted_; }

 private:
  bool persisted_ = false;
};

class PersistentCustomChunk : public CustomChunk, public persistence::DirtyableObject {
 public:
  // Holds one reference to custom (as CustomChunk), registered with the
  // owner in args.
  PersistentCustomChunk(const CorrObjBaseConstructorArgs& args, ZavuvivivuPluginType* pluginType,
                        const void* ownerInstance, trw_underlying_custom_t custom);
  // An empty value being recovered under the object id of its row.
  static PersistentCustomChunk* makeRecovering(const CorrObjBaseConstructorArgs& args, uint64_t objectId);
  ~PersistentCustomChunk() override;

  // Writes the row with the id the owning plug-in instance gives the value
  // (ZavuvivivuEPLPluginBinding::getChunkID); an owner the engine does not
  // know as persistent: std::runtime_error "Persistent chunk's owner is not
  // persistent" (the snapshot fails). An empty value writes 0.
  void persistImpl() override;
  // Takes back the custom value that the plug-in recovered under the row's
  // id, with its plug-in instance and type; stays empty with no owner when
  // there is none.
  void recoverValues(const persistence::TypedValuesImpl<8, 1>& row,
                     persistence::RecoveredObjects* recovered) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
