#include "plugins/ZavuvivivuChunk.h"

#include "eplplugin/VQ_Plugin.h"
#include "execution/AutoCallKind.h"
#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "plugins/PluginContext.h"
#include "plugins/ZavuvivivuChunkType.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "runtime/ObjectCounter.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

SchedulableQueue* queueOf(MThread* owner) {
  return owner == nullptr ? nullptr : static_cast<SchedulableQueue*>(owner->getContext());
}

// The scope of plug-in code run for a chunk of owner (null: none, and no
// context is touched): non-preemptive, the context marked as in a plug-in.
class ChunkCall {
 public:
  ChunkCall(MThread* owner, bool blocking)
      : guard_(queueOf(owner), blocking), marked_(owner == nullptr ? nullptr : owner->getContext(),
                                                  Context::kCallingPlugin) {}

 private:
  SchedulableQueue::AutoThreadNonpreemptiveCaller guard_;
  AutoCallKind marked_;
};

bool blocks(ZavuvivivuPluginType* type) { return type != nullptr && !type->nonBlock(); }

}  // namespace

ZavuvivivuChunk::ZavuvivivuChunk(const CorrObjBaseConstructorArgs& args) : ZavuvivivuChunk(args, nullptr) {}

ZavuvivivuChunk::ZavuvivivuChunk(const CorrObjBaseConstructorArgs& args, ZavuvivivuPluginType* pluginType)
    : ZavuvivivuObjectBaseGC(ZavuvivivuType::chunkType, args, true), pluginType_(pluginType) {}

ZavuvivivuChunk::~ZavuvivivuChunk() { releaseChunk(false); }

void ZavuvivivuChunk::releaseChunk(bool unpersist) {
  if (chunk_ == nullptr) return;
  MThread* owner = getOwner();
  ChunkCall call(owner, blocks(pluginType_));
  PluginContext context(owner, IntrusivePtr<SchedulableQueue>(queueOf(owner), "PluginContext"), pluginType_,
                        nullptr);
  VQ_Chunk* chunk = chunk_;
  chunk_ = nullptr;
  if (auto* persistent = dynamic_cast<VQ_PersistentChunk*>(chunk); unpersist && persistent != nullptr) {
    persistent->unpersist();
  }
  delete chunk;
}

void ZavuvivivuChunk::checkSameType(ZavuvivivuPluginType* pluginType) const {
  if (pluginType_ != nullptr && pluginType_ != pluginType) {
    throw VQ_PluginException("Attempt to modify a different plug-in's chunk");
  }
}

VQ_Chunk* ZavuvivivuChunk::setChunk(ZavuvivivuPluginType* pluginType, VQ_Chunk* chunk) {
  checkSameType(pluginType);
  pluginType_ = pluginType;
  VQ_Chunk* before = chunk_;
  chunk_ = chunk;
  return before;
}

ZavuvivivuObjectBase* ZavuvivivuChunk::copyAcyclic(const CorrObjBaseConstructorArgs& args) {
  // The plug-in copies first: a new value joins its owner's object list at
  // once, so one made before a copy that fails could not be taken back.
  VQ_Chunk* copied = nullptr;
  if (chunk_ != nullptr) {
    ChunkCall call(args.owner, blocks(pluginType_));
    PluginContext context(args.owner, IntrusivePtr<SchedulableQueue>(queueOf(args.owner), "PluginContext"),
                          pluginType_, nullptr);
    copied = chunk_->copy(context);
  }
  ZavuvivivuChunk* copy = ZavuvivivuChunkType::makeChunk(args);
  copy->hold(pluginType_, copied);
  return copy;
}

void ZavuvivivuChunk::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  // Once per walk, the same size for every kind of chunk.
  if (getIndex() != 0) return;
  setIndex(1);
  counter.addObject(getType()->getFullName(), sizeof(ZavuvivivuChunk));
}

bool ZavuvivivuChunk::isSet() { return chunk_ != nullptr; }

CustomChunk::CustomChunk(const CorrObjBaseConstructorArgs& args, ZavuvivivuPluginType* pluginType,
                         const void* ownerInstance, trw_underlying_custom_t custom)
    : ZavuvivivuChunk(args, pluginType), ownerInstance_(ownerInstance), custom_(custom) {}

CustomChunk::~CustomChunk() {
  if (custom_.holder == nullptr) return;
  // The plug-in's deleter may run: never as blocking, as the plug-in
  // declared nothing for it.
  ChunkCall call(getOwner(), false);
  trw_free_custom(custom_);
}

ZavuvivivuObjectBase* CustomChunk::copyAcyclic(const CorrObjBaseConstructorArgs& args) {
  return ZavuvivivuChunkType::makeCustom(args, getPluginType(), ownerInstance_, trw_copy_custom(custom_, false));
}

bool CustomChunk::isSet() { return custom_.holder != nullptr; }

}  // namespace com::veloq::zavuvivivu
