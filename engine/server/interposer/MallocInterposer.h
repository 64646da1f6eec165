// MallocInterposer: the process's own malloc, calloc, realloc, free, the
// aligned family (memalign, aligned_alloc, posix_memalign, valloc, pvalloc),
// reallocarray and malloc_usable_size. Linked into the programs of plain
// builds (never under a sanitizer, which owns malloc itself), they replace
// the system library's functions for the whole process and every library
// loaded into it. Each forwards through one indirect call to the next
// definition that the dynamic loader finds, or, when VQ_TRACKMEMORY is set,
// to the tracked functions of AllocationTracker.h, which count the bytes in
// use, or, when the process selected TBB's scalable allocator (VQ_ALLOCATOR,
// see the client library's Platform.h) and does not track, to that allocator:
// so every block, the C++ library's included, comes from the selected one. An exhausted allocation ends the process through vq_outOfMemory
// instead of returning null (except calloc while the look-up runs, realloc
// to size 0 and the aligned forms given an invalid alignment).
//
// Whether tracking is on is fixed by the first look-up, so that a block is
// always freed by the mode that allocated it.
//
// Thread safety: the look-up runs once, before other threads exist
// (vq_main calls vq_installOutOfMemoryCatcher first); afterwards the
// functions only read the resolved pointers.
#ifndef VQENGINE_SERVER_INTERPOSER_MALLOCINTERPOSER_H
#define VQENGINE_SERVER_INTERPOSER_MALLOCINTERPOSER_H

extern "C" {
// Resolves the forwarding targets and fixes the tracking mode. In builds
// without the interposer (sanitizer builds) it does nothing.
void vq_installOutOfMemoryCatcher();
}

#endif  // VQENGINE_SERVER_INTERPOSER_MALLOCINTERPOSER_H
