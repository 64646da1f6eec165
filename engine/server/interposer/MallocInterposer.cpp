// The interposed allocation entry points and the look-up of the next
// definitions behind them.
#include "MallocInterposer.h"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <tbb/scalable_allocator.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "AllocationTracker.h"
#include "vqcommon/vq_memory.h"

using com::veloq::zavuvivivu::NextAllocators;

extern "C" {
void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* block, size_t size);
void free(void* block);
void* memalign(size_t alignment, size_t size);
size_t malloc_usable_size(void* block);
}

namespace {

NextAllocators g_next;
bool g_resolved = false;
bool g_recursing = false;

void lookupNextMallocs();

// Until the look-up has run, the active functions are these: each runs the
// look-up and then calls the resolved function, so that the entry points
// need no test of their own on the hot path.
void* firstMalloc(size_t size);
void* firstCalloc(size_t count, size_t size);
void* firstRealloc(void* block, size_t size);
void firstFree(void* block);
void* firstMemalign(size_t alignment, size_t size);
size_t firstUsableSize(void* block);

// The functions every entry point calls: the next ones, or the tracked ones.
NextAllocators g_active = {firstMalloc, firstCalloc, firstRealloc, firstFree, firstMemalign, firstUsableSize};

// The next definition of name; aborts when there is none or when the
// loader hands back this interposer's own function.
template <typename Fn>
void resolve(Fn*& slot, const char* name, Fn* own) {
  if (slot != nullptr) return;
  void* found = dlsym(RTLD_NEXT, name);
  if (found == nullptr) found = dlsym(RTLD_DEFAULT, name);
  if (found == nullptr || found == reinterpret_cast<void*>(own)) abort();
  slot = reinterpret_cast<Fn*>(found);
}

// Whether the process selected TBB's scalable allocator: the rule of the
// client library's choice (VQ_ALLOCATOR unset or anything but "platform" and
// "jemalloc"). jemalloc serves only the client library's own blocks, so its
// choice leaves the rest of the process on the system library.
bool scalableSelected() {
  const char* requested = getenv("VQ_ALLOCATOR");
  return requested == nullptr || (strcmp(requested, "platform") != 0 && strcmp(requested, "jemalloc") != 0);
}

// The scalable allocator in the shape of the entry points.
void* scalableMemalign(size_t alignment, size_t size) { return scalable_aligned_malloc(size, alignment); }
size_t scalableUsableSize(void* block) { return block == nullptr ? 0 : scalable_msize(block); }

void lookupNextMallocs() {
  bool tracking = checkMemoryTrackingEnabled();
  if (g_resolved) return;
  // The loader may allocate while it looks names up (calloc answers null
  // then); a nested look-up means something else does and cannot be served.
  if (g_recursing) abort();
  g_recursing = true;
  resolve(g_next.calloc, "calloc", &calloc);
  resolve(g_next.malloc, "malloc", &malloc);
  resolve(g_next.free, "free", &free);
  resolve(g_next.realloc, "realloc", &realloc);
  resolve(g_next.memalign, "memalign", &memalign);
  resolve(g_next.usableSize, "malloc_usable_size", &malloc_usable_size);
  g_recursing = false;
  if (tracking) {
    com::veloq::zavuvivivu::setNextAllocators(g_next);
    g_active = {track_malloc, track_calloc, track_realloc, track_free, track_memalign, track_malloc_usable_size};
  } else if (scalableSelected()) {
    // Every block of the process, C++ text included, then comes from the
    // allocator the process selected, not only those of the client
    // library's own entry points.
    g_active = {scalable_malloc, scalable_calloc, scalable_realloc, scalable_free, scalableMemalign,
                scalableUsableSize};
  } else {
    g_active = {g_next.malloc, g_next.calloc, g_next.realloc, g_next.free, g_next.memalign, g_next.usableSize};
  }
  g_resolved = true;
}

void* firstMalloc(size_t size) {
  lookupNextMallocs();
  return g_active.malloc(size);
}
void* firstCalloc(size_t count, size_t size) {
  lookupNextMallocs();
  return g_active.calloc(count, size);
}
void* firstRealloc(void* block, size_t size) {
  lookupNextMallocs();
  return g_active.realloc(block, size);
}
void firstFree(void* block) {
  lookupNextMallocs();
  g_active.free(block);
}
void* firstMemalign(size_t alignment, size_t size) {
  lookupNextMallocs();
  return g_active.memalign(alignment, size);
}
size_t firstUsableSize(void* block) {
  lookupNextMallocs();
  return g_active.usableSize(block);
}

inline void* orOutOfMemory(void* block) {
  if (__builtin_expect(block == nullptr, 0)) vq_outOfMemory();
  return block;
}

bool validAlignment(size_t alignment) { return alignment != 0 && (alignment & (alignment - 1)) == 0; }

// The aligned entry points share this: an invalid alignment is the
// caller's error (null, EINVAL); an exhausted heap ends the process.
void* alignedBlock(size_t alignment, size_t size) {
  if (!validAlignment(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  return orOutOfMemory(g_active.memalign(alignment, size));
}

size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void vq_installOutOfMemoryCatcher() { lookupNextMallocs(); }

__attribute__((visibility("default"))) void* malloc(size_t size) {
  return orOutOfMemory(g_active.malloc(size));
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
  if (__builtin_expect(g_recursing, 0)) return nullptr;
  return orOutOfMemory(g_active.calloc(count, size));
}

__attribute__((visibility("default"))) void* realloc(void* block, size_t size) {
  void* result = g_active.realloc(block, size);
  if (result == nullptr && size != 0) vq_outOfMemory();
  return result;
}

__attribute__((visibility("default"))) void free(void* block) {
  g_active.free(block);
}

__attribute__((visibility("default"))) void* reallocarray(void* block, size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) vq_outOfMemory();
  return realloc(block, bytes);
}

__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size) {
  return alignedBlock(alignment, size);
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size) {
  return alignedBlock(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void** result, size_t alignment, size_t size) {
  if (!validAlignment(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  *result = alignedBlock(alignment, size);
  return 0;
}

__attribute__((visibility("default"))) void* valloc(size_t size) { return alignedBlock(pageSize(), size); }

__attribute__((visibility("default"))) void* pvalloc(size_t size) {
  size_t page = pageSize();
  size_t rounded;
  if (__builtin_add_overflow(size, page - 1, &rounded)) vq_outOfMemory();
  return alignedBlock(page, rounded & ~(page - 1));
}

__attribute__((visibility("default"))) size_t malloc_usable_size(void* block) {
  return g_active.usableSize(block);
}

}  // extern "C"
