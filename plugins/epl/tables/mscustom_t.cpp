#include "mscustom_t.h"

#include <stdexcept>
#include <string>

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

}  // namespace com::veloq::storage_plugin
