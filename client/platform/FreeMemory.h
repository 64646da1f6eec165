// FreeMemory: giving back to the system what the process allocator
// (Platform.h) holds free, after a burst of work has ended, and handing what
// it keeps for one thread alone back to the threads in common.
//
// Thread safety: may be called from any thread.
#ifndef VQCLIENT_PLATFORM_FREEMEMORY_H
#define VQCLIENT_PLATFORM_FREEMEMORY_H

namespace com::veloq {

// Hands what the chosen allocator holds free back to the system as far as it
// can (TBB's caches of freed blocks; jemalloc returns its own on its own
// schedule), and glibc's heap, which operator new draws on whatever the
// choice, with its trim. Takes time in proportion to the memory held: for a
// burst's end, not for every call.
void releaseFreeMemory();

// Hands what the chosen allocator keeps for the calling thread alone (TBB's
// per-thread caches of empty slabs and of freed large blocks) back to what
// every thread draws on; nothing for the other allocators, which keep no
// such caches or age their own. Without it what a thread last freed stays
// in its caches, out of the others' reach, and a thread that takes after
// another has freed grows the process instead. Cheap enough for once a
// second on a busy thread.
void releaseThreadFreeMemory();

}  // namespace com::veloq

#endif
