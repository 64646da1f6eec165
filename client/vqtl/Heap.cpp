// Node storage and the exception of vqtl::Heap.
#include "vqtl/Heap.h"

#include "platform/Platform.h"

namespace vqtl {

const char* HeapException::what() const noexcept { return "HeapException"; }

namespace impl {

void* heapAllocateNode(unsigned long bytes) {
  void* block = Platform::trackedAlloc(bytes);
  if (block == nullptr) vq_outOfMemory();
  return block;
}

void heapReleaseNode(void* block) { Platform::trackedFree(block); }

}  // namespace impl

}  // namespace vqtl
