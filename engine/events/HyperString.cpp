#include "events/HyperString.h"

#include "platform/ObjectPool.h"

namespace com::veloq::zavuvivivu {

void HyperString::releaseBlock() const {
  // The last copy frees the block; acquire-release so that the freeing
  // thread sees every use of the units by the other copies' threads.
  if (std::atomic_ref<uint32_t>(*block).fetch_sub(1, std::memory_order_acq_rel) == 1) {
    ObjectPool::freeVariableSize(block);
  }
}

}  // namespace com::veloq::zavuvivivu
