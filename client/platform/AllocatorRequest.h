// AllocatorRequest: what became of the VQ_ALLOCATOR value that the process
// allocator's choice (Platform::findAllocator, made as the library loads)
// read, for the server's log, which shows the choice beside it.
//
// Thread safety: read-only once the choice is made, which is before main.
#ifndef VQCLIENT_PLATFORM_ALLOCATORREQUEST_H
#define VQCLIENT_PLATFORM_ALLOCATORREQUEST_H

namespace com::veloq {

// The line that names a VQ_ALLOCATOR value that names no allocator, and the
// allocators there are (also written to standard error when the choice was
// made); null when the value named one, or none was set.
const char* allocatorRequestNote();

}  // namespace com::veloq

#endif
