// FreeMemory: giving back to the system what the process allocator
// (Platform.h) holds free, after a burst of work has ended.
//
// Thread safety: may be called from any thread.
#ifndef VQCLIENT_PLATFORM_FREEMEMORY_H
#define VQCLIENT_PLATFORM_FREEMEMORY_H

namespace com::veloq {

// Hands what the chosen allocator holds free back to the system as far as it
// can: TBB's caches of freed blocks, glibc's trim; jemalloc returns its own
// on its own schedule. Takes time in proportion to the memory held: for a
// burst's end, not for every call.
void releaseFreeMemory();

}  // namespace com::veloq

#endif
