// Growth of the text buffers.
#include "engineclient/StringBuffer.h"

#include "platform/ObjectPool.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::stringbuffer_detail {

namespace {

constexpr uint64_t kFirstCapacity = 256;

}  // namespace

char* grow(char** data, uint32_t* capacity, uint64_t needed) {
  // The size is counted in 32 bits; a longer text can never be held.
  if (needed > UINT32_MAX) vq_outOfMemory();
  uint64_t grown = *data == nullptr ? kFirstCapacity : 2 * static_cast<uint64_t>(*capacity);
  while (grown < needed) grown *= 2;
  if (grown > UINT32_MAX) grown = UINT32_MAX;
  auto* block = static_cast<char*>(ObjectPool::allocVariableSize(grown, nullptr));
  if (*data != nullptr) memcpy(block, *data, *capacity);
  char* old = *data;
  *data = block;
  *capacity = static_cast<uint32_t>(grown);
  return old;
}

void release(char* data) { ObjectPool::freeVariableSize(data); }

}  // namespace com::veloq::stringbuffer_detail
