#include "plugins/PersistentZavuvivivuChunk.h"

#include <stdexcept>

#include "eplplugin/VQ_Plugin.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "plugins/PluginContext.h"
#include "plugins/ZavuvivivuChunkType.h"
#include "plugins/ZavuvivivuEPLPluginBinding.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "execution/CorrObjBaseConstructorArgs.h"

namespace com::veloq::zavuvivivu {

namespace {

// A new value's object id: from its owner's context, else the engine-wide
// counter.
void giveObjectId(persistence::DirtyableObject& value, const CorrObjBaseConstructorArgs& args) {
  if (args.context != nullptr) {
    value.init(*args.context);
  } else {
    value.setObjId(Context::nextObjId.fetch_add(1));
  }
  value.initDirty(args);
}

// The row's removal; only a persistent owner (or none) knows of it.
template <typename Value>
void removeRow(Value& value) {
  auto& table = ZavuvivivuChunkType::get()->table;
  MThread* owner = value.getOwner();
  if (table == nullptr || value.getObjId() == 0) return;
  if (owner == nullptr || owner->isPersistent()) value.preDestroy(owner, table);
}

// The value is to be written again at its owner's next snapshot.
void markDirty(persistence::DirtyableObject& value, MThread* owner) {
  if (owner != nullptr && owner->isPersistent()) owner->addDirtyObject(&value);
}

uint64_t recoveredId(const persistence::TypedValuesImpl<8, 1>& row) { return row.size() == 0 ? 0 : row[0].u; }

}  // namespace

PersistentZavuvivivuChunk::PersistentZavuvivivuChunk(const CorrObjBaseConstructorArgs& args)
    : ZavuvivivuChunk(args), persistence::DirtyableObject(0) {
  giveObjectId(*this, args);
}

PersistentZavuvivivuChunk* PersistentZavuvivivuChunk::makeRecovering(const CorrObjBaseConstructorArgs& args,
                                                                     uint64_t objectId) {
  // Built without registration: the row is stored already.
  CorrObjBaseConstructorArgs plain = args;
  plain.persistent = false;
  auto* value = new PersistentZavuvivivuChunk(plain);
  value->setObjId(objectId);
  value->clearDirty();
  value->persisted_ = true;
  return value;
}

PersistentZavuvivivuChunk::~PersistentZavuvivivuChunk() {
  removeRow(*this);
  // The plug-in may have marked the chunk dirty; it is deleted next.
  const auto* held = dynamic_cast<const VQ_PersistentChunk*>(getChunk());
  MThread* owner = getOwner();
  if (held == nullptr || owner == nullptr || !owner->isPersistent()) return;
  owner->forgetDirtyChunk(held);
  // Once written, the chunk's own state outlives it unless the plug-in is
  // told to drop it.
  if (persisted_) releaseChunk(true);
}

VQ_Chunk* PersistentZavuvivivuChunk::setChunk(ZavuvivivuPluginType* pluginType, VQ_Chunk* chunk) {
  checkSameType(pluginType);
  if (chunk != nullptr && dynamic_cast<VQ_PersistentChunk*>(chunk) == nullptr) {
    throw VQ_PluginException("Cannot set a non-persistent chunk in a persistent monitor");
  }
  markDirty(*this, getOwner());
  return ZavuvivivuChunk::setChunk(pluginType, chunk);
}

void PersistentZavuvivivuChunk::persistImpl() {
  const auto* held = dynamic_cast<const VQ_PersistentChunk*>(getChunk());
  ZavuvivivuChunkType::get()->writeRow(getOwner(), getObjId(), held == nullptr ? 0 : held->id);
  persisted_ = true;
}

void PersistentZavuvivivuChunk::recoverValues(const persistence::TypedValuesImpl<8, 1>& row,
                                              persistence::RecoveredObjects*) {
  auto found = PluginContext::recoveredChunks().find(recoveredId(row));
  if (found) hold(found.value().second, found.value().first);
  persisted_ = true;
}

PersistentCustomChunk::PersistentCustomChunk(const CorrObjBaseConstructorArgs& args, ZavuvivivuPluginType* pluginType,
                                             const void* ownerInstance, trw_underlying_custom_t custom)
    : CustomChunk(args, pluginType, ownerInstance, custom), persistence::DirtyableObject(0) {
  giveObjectId(*this, args);
}

PersistentCustomChunk* PersistentCustomChunk::makeRecovering(const CorrObjBaseConstructorArgs& args,
                                                             uint64_t objectId) {
  CorrObjBaseConstructorArgs plain = args;
  plain.persistent = false;
  auto* value = new PersistentCustomChunk(plain, nullptr, nullptr, trw_underlying_custom_t{});
  value->setObjId(objectId);
  value->clearDirty();
  return value;
}

PersistentCustomChunk::~PersistentCustomChunk() { removeRow(*this); }

void PersistentCustomChunk::persistImpl() {
  // An empty value (one whose payload the plug-in did not recover) has no
  // owner to ask; it keeps its row with no id instead of failing every
  // later snapshot.
  uint64_t id = 0;
  if (isSet()) {
    ZavuvivivuEPLPluginBinding* owner =
        ZavuvivivuEPLPluginBinding::bindingOfInstance(const_cast<void*>(getOwnerInstance()));
    if (owner == nullptr) throw std::runtime_error("Persistent chunk's owner is not persistent");
    id = owner->getChunkID(getCustom());
  }
  ZavuvivivuChunkType::get()->writeRow(getOwner(), getObjId(), id);
}

void PersistentCustomChunk::recoverValues(const persistence::TypedValuesImpl<8, 1>& row,
                                          persistence::RecoveredObjects*) {
  auto taken = ZavuvivivuEPLPluginBinding::recoverChunk(recoveredId(row));
  // A value taken back already (a second row with the same id) leaves this
  // one empty and without owner, like one never recovered.
  if (!taken || taken->second.get() == nullptr) return;
  holdCustom(taken->first->getPluginType(), taken->first->getInstance(), taken->second.release());
}

}  // namespace com::veloq::zavuvivivu
