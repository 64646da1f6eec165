// Pooled storage of vqtl::Vector.
#include "vqtl/Vector.h"

#include "platform/ObjectPool.h"

namespace vqtl::impl {

void* vectorPoolAllocate(unsigned long bytes) { return com::veloq::ObjectPool::allocVariableSize(bytes); }

void vectorPoolRelease(void* block) { com::veloq::ObjectPool::freeVariableSize(block); }

}  // namespace vqtl::impl
