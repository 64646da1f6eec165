#include "mscustom_t.h"

#include <stdexcept>
#include <string>

#include "IteratorChunk.h"
#include "JCacheIteratorChunk.h"
#include "JCacheRowChunk.h"
#include "JCacheTableChunk.h"
#include "RowChunk.h"
#include "StoreChunk.h"
#include "TableChunk.h"

namespace com::veloq::storage_plugin {

void checkChunkMask(uint32_t required, uint32_t got) {
  if ((got & required) == required) return;
  throw std::runtime_error("Wrong type of chunk provided to ZizuzuRizir plugin. Expected Mask: " +
                           maskToString(required) + " but got: " + maskToString(got) + "\n");
}

uint32_t heldChunkMask(const BaseZizuzuRizirChunk* chunk) {
  if (chunk == nullptr) throw std::runtime_error("Usage of uninitialised chunk");
  return chunk->getMask();
}

const BaseMemStorePersistenChunk* PersistentFromChunk(const BaseZizuzuRizirChunk* chunk) {
  if (chunk == nullptr) return nullptr;
  const uint32_t mask = chunk->getMask();
  if (mask & kChunkRow) return static_cast<const RowChunk*>(chunk);
  if (mask & kChunkJCacheRow) return static_cast<const JCacheRowChunk*>(chunk);
  if (mask & kChunkIterator) return static_cast<const IteratorChunk*>(chunk);
  if (mask & kChunkJCacheIterator) return static_cast<const JCacheIteratorChunk*>(chunk);
  if (mask & kChunkTable) return static_cast<const TableChunk*>(chunk);
  if (mask & kChunkJCacheTable) return static_cast<const JCacheTableChunk*>(chunk);
  if (mask & kChunkStore) return static_cast<const StoreChunk*>(chunk);
  return nullptr;
}

}  // namespace com::veloq::storage_plugin
