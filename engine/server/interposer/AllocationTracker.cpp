// The tracked allocation functions: header arithmetic, counting and
// forwarding to the next allocator.
#include "AllocationTracker.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

namespace {

NextAllocators g_next;

struct Header {
  size_t total;   // bytes asked of the next allocator and counted
  size_t offset;  // from the underlying block to the caller's address
};
static_assert(sizeof(Header) == kTrackedHeaderBytes);

Header* headerOf(void* block) { return static_cast<Header*>(block) - 1; }

void* baseOf(void* block) { return static_cast<char*>(block) - headerOf(block)->offset; }

// Writes the header of an underlying block and counts it; returns the
// caller's address.
void* finish(void* base, size_t offset, size_t total) {
  void* block = static_cast<char*>(base) + offset;
  *headerOf(block) = Header{total, offset};
  countMemoryAllocated(total);
  return block;
}

// The caller's size of a tracked block.
size_t userSize(void* block) { return headerOf(block)->total - headerOf(block)->offset; }

}  // namespace

void setNextAllocators(const NextAllocators& next) { g_next = next; }

const NextAllocators& nextAllocators() { return g_next; }

}  // namespace com::veloq::zavuvivivu

using com::veloq::zavuvivivu::kTrackedHeaderBytes;
using namespace com::veloq::zavuvivivu;

extern "C" {

void* track_malloc(size_t size) {
  size_t total;
  if (__builtin_add_overflow(size, kTrackedHeaderBytes, &total)) return nullptr;
  void* base = g_next.malloc(total);
  return base == nullptr ? nullptr : finish(base, kTrackedHeaderBytes, total);
}

void* track_calloc(size_t count, size_t size) {
  size_t bytes;
  size_t total;
  if (__builtin_mul_overflow(count, size, &bytes) || __builtin_add_overflow(bytes, kTrackedHeaderBytes, &total)) {
    return nullptr;
  }
  // One element of the whole size: the product is already checked, and the
  // next calloc zeroes header and caller's bytes alike.
  void* base = g_next.calloc(1, total);
  return base == nullptr ? nullptr : finish(base, kTrackedHeaderBytes, total);
}

void* track_realloc(void* block, size_t size) {
  if (block == nullptr) return track_malloc(size);
  if (size == 0) {
    track_free(block);
    return nullptr;
  }
  size_t total;
  if (__builtin_add_overflow(size, kTrackedHeaderBytes, &total)) return nullptr;
  Header old = *headerOf(block);
  if (old.offset != kTrackedHeaderBytes) {
    // A block of the aligned family: its padding in front cannot move with
    // the next realloc, so the bytes move to a plain block.
    void* moved = track_malloc(size);
    if (moved == nullptr) return nullptr;
    size_t keep = userSize(block);
    memcpy(moved, block, keep < size ? keep : size);
    track_free(block);
    return moved;
  }
  void* base = g_next.realloc(baseOf(block), total);
  if (base == nullptr) return nullptr;  // the old block is untouched and still counted
  countMemoryFreed(old.total);
  return finish(base, kTrackedHeaderBytes, total);
}

void track_free(void* block) {
  if (block == nullptr) return;
  countMemoryFreed(headerOf(block)->total);
  g_next.free(baseOf(block));
}

void* track_memalign(size_t alignment, size_t size) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    errno = EINVAL;
    return nullptr;
  }
  size_t offset = alignment > kTrackedHeaderBytes ? alignment : kTrackedHeaderBytes;
  size_t total;
  if (__builtin_add_overflow(size, offset, &total)) return nullptr;
  void* base = g_next.memalign(offset, total);
  return base == nullptr ? nullptr : finish(base, offset, total);
}

size_t track_malloc_usable_size(void* block) {
  if (block == nullptr) return 0;
  return g_next.usableSize(baseOf(block)) - headerOf(block)->offset;
}

}  // extern "C"
