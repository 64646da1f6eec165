// Pooled table storage of the vqtl hash containers.
#include "vqtl/HashTable.h"

#include "platform/ObjectPool.h"

namespace vqtl::impl {

void* allocateTable(size_t bytes) { return com::veloq::ObjectPool::allocVariableSize(bytes); }

void releaseTable(void* block) { com::veloq::ObjectPool::freeVariableSize(block); }

}  // namespace vqtl::impl
