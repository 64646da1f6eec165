// Class-level allocation of the thread classes, for their own .cpp files only.
//
// Blocks come from the process allocator (Platform::tracking), which is chosen
// first if need be; exhausted memory ends the process through vq_outOfMemory()
// instead of yielding null.
#ifndef VQCLIENT_THREADS_TRACKEDALLOCATION_H
#define VQCLIENT_THREADS_TRACKEDALLOCATION_H

#include <cstddef>

#include "platform/Platform.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq {

inline void* trackedAllocate(std::size_t size) {
  void* block = Platform::trackedAlloc(size);
  if (block == nullptr) vq_outOfMemory();
  return block;
}

inline void trackedFree(void* block) { Platform::trackedFree(block); }

}  // namespace com::veloq

#endif
