// AllocationTracker: the counting layer of the allocation interposer
// (MallocInterposer.cpp). Each tracked block carries a 16-byte header in
// front of the caller's bytes, so that free can give its size back to the
// process-wide tracked total (countMemoryAllocated / countMemoryFreed of
// libvqcommon) and the caller's address keeps the 16-byte alignment that
// malloc promises:
//
//   base                      base + offset - 16      base + offset
//   | padding (aligned only) | total size | offset  | caller's bytes ...
//
// "total size" is what was asked of the next allocator (the caller's size
// plus the offset) and what is counted; "offset" is 16 for every block
// except those of the aligned family, whose offset is the alignment when
// that is larger. A size whose header arithmetic would wrap is a failed
// allocation (null), never a tiny block.
//
// The track_ functions forward to the next allocator functions set with
// setNextAllocators: the interposer hands them the system library's
// functions, tests hand them stand-ins.
//
// Thread safety: the track_ functions may run on any thread at once;
// setNextAllocators is called once before any of them (tests call it
// between test cases, with no allocation in flight).
#ifndef VQENGINE_SERVER_INTERPOSER_ALLOCATIONTRACKER_H
#define VQENGINE_SERVER_INTERPOSER_ALLOCATIONTRACKER_H

#include <cstddef>

namespace com::veloq::zavuvivivu {

// The allocator functions that the tracked ones forward to.
struct NextAllocators {
  void* (*malloc)(size_t) = nullptr;
  void* (*calloc)(size_t, size_t) = nullptr;
  void* (*realloc)(void*, size_t) = nullptr;
  void (*free)(void*) = nullptr;
  void* (*memalign)(size_t alignment, size_t size) = nullptr;
  size_t (*usableSize)(void*) = nullptr;
};

// Bytes in front of the caller's address of a block from track_malloc,
// track_calloc or track_realloc.
inline constexpr size_t kTrackedHeaderBytes = 16;

void setNextAllocators(const NextAllocators& next);
const NextAllocators& nextAllocators();

}  // namespace com::veloq::zavuvivivu

extern "C" {
// Null when the next function fails or the size wraps.
void* track_malloc(size_t size);
// count * size zeroed bytes; null when the next function fails or the
// product (or the header added to it) wraps.
void* track_calloc(size_t count, size_t size);
// Null block: an allocation of size. Size 0 of a block frees it and gives
// null. On failure the old block stays valid and null is returned.
void* track_realloc(void* block, size_t size);
// Nothing for null.
void track_free(void* block);
// A block aligned to alignment (a power of two); null with errno EINVAL for
// any other alignment, null when the next function fails or the size wraps.
void* track_memalign(size_t alignment, size_t size);
// The caller's usable bytes of a tracked block (0 for null).
size_t track_malloc_usable_size(void* block);
}

#endif  // VQENGINE_SERVER_INTERPOSER_ALLOCATIONTRACKER_H
