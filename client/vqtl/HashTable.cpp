// Pooled table storage of the vqtl hash containers.
#include "vqtl/HashTable.h"

#include "platform/ObjectPool.h"

namespace vqtl::impl {

void* PoolMemory::allocate(size_t bytes) { return com::veloq::ObjectPool::allocVariableSize(bytes); }

void PoolMemory::release(void* block, size_t) { com::veloq::ObjectPool::freeVariableSize(block); }

}  // namespace vqtl::impl
