// The process allocator: the choice made at load time, the counting wrappers
// used under VQ_TRACKMEMORY, and the text blocks taken from it.
#include <dlfcn.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tbb/scalable_allocator.h>

#include "platform/AllocatorRequest.h"
#include "platform/FreeMemory.h"
#include "platform/Platform.h"
#include "vqcommon/vq_memory.h"

using com::veloq::platform_private::Allocator;

// Every static of this unit is constant-initialised (zero or null), so an
// allocation made by another library's load-time code before this unit's own
// initialiser runs finds a consistent state and makes the choice itself.
VQ_ALLOCATOR opt_allocator = VQ_ALLOCATOR_UNKNOWN;
const char* const allocatorNames[4] = {"Unknown", "platform", "TBB scalable", "jemalloc"};

Allocator Platform::tracking;
void* (*Platform::optimal_alloc)(size_t) = nullptr;
void* (*Platform::optimal_realloc)(void*, size_t) = nullptr;
void (*Platform::optimal_free)(void*) = nullptr;
bool Platform::determined_optimal_allocator = false;
std::atomic<int64_t> Platform::opt_counter{0};

namespace {

// The chosen allocator's own functions.
Allocator optimal;

// Why a VQ_ALLOCATOR value was not followed; empty when it was (a plain
// array: it is written at load time, before any constructor may have run).
char requestNote[320];

// The header in front of every block of the counting wrappers: the size of
// the underlying block (the requested size plus the header).
constexpr size_t kHeader = sizeof(uint64_t);

bool counting() { return __atomic_load_n(&memorycounter::MemoryDiagnostics::_enabled, __ATOMIC_RELAXED); }

void* headerOf(void* block) { return static_cast<char*>(block) - kHeader; }

void* track_malloc(size_t size) {
  // A size that cannot take the header fails like any exhausted allocation.
  if (size > SIZE_MAX - kHeader) return nullptr;
  uint64_t total = size + kHeader;
  void* raw = optimal.allocate(total);
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &total, kHeader);
  if (counting()) Platform::opt_counter.fetch_add(static_cast<int64_t>(total));
  return static_cast<char*>(raw) + kHeader;
}

void* track_realloc(void* block, size_t size) {
  if (size > SIZE_MAX - kHeader) return nullptr;
  uint64_t oldTotal = 0;
  if (block != nullptr) std::memcpy(&oldTotal, headerOf(block), kHeader);
  uint64_t total = size + kHeader;
  void* raw = optimal.reallocate(block != nullptr ? headerOf(block) : nullptr, total);
  // The old block is untouched, so the counter stays as it is.
  if (raw == nullptr) return nullptr;
  if (counting()) Platform::opt_counter.fetch_add(static_cast<int64_t>(total) - static_cast<int64_t>(oldTotal));
  std::memcpy(raw, &total, kHeader);
  return static_cast<char*>(raw) + kHeader;
}

void track_free(void* block) {
  if (block == nullptr) return;
  if (counting()) {
    uint64_t total;
    std::memcpy(&total, headerOf(block), kHeader);
    Platform::opt_counter.fetch_sub(static_cast<int64_t>(total));
  }
  optimal.free(headerOf(block));
}

constexpr Allocator kTrackingWrappers = {track_malloc, track_realloc, track_free};
constexpr Allocator kPlatformAllocator = {std::malloc, std::realloc, std::free};
constexpr Allocator kScalableAllocator = {scalable_malloc, scalable_realloc, scalable_free};

// jemalloc is reached through its own malloc, realloc and free, looked up in
// a private handle. Debian's libjemalloc has no prefix on its functions, so
// linking it would make it the malloc of the whole process; loaded with
// RTLD_LOCAL it serves only the blocks of this allocator. (Its mallocx family
// would do as well but leaves size 0 and null blocks undefined, which the
// entry points here must accept.) When jemalloc is already the process's
// malloc (preloaded), the handle gives those same functions.
//
// The library uses initial-exec thread-local storage, so loading it after
// start-up needs static TLS room beyond glibc's default surplus; without that
// the load fails and the default allocator is used instead.
bool loadJemalloc(Allocator* result) {
  void* handle = dlopen("libjemalloc.so.2", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    fprintf(stderr,
            "Could not load jemalloc (%s); using TBB's scalable allocator instead. When the error is about static "
            "TLS, start the process with GLIBC_TUNABLES=glibc.rtld.optional_static_tls=4096\n",
            error != nullptr ? error : "unknown error");
    return false;
  }
  auto allocate = reinterpret_cast<void* (*)(size_t)>(dlsym(handle, "malloc"));
  auto reallocate = reinterpret_cast<void* (*)(void*, size_t)>(dlsym(handle, "realloc"));
  auto release = reinterpret_cast<void (*)(void*)>(dlsym(handle, "free"));
  if (allocate == nullptr || reallocate == nullptr || release == nullptr) {
    fputs("Could not find malloc, realloc and free in libjemalloc.so.2; using TBB's scalable allocator instead\n",
          stderr);
    dlclose(handle);
    return false;
  }
  // The handle stays open for the life of the process: its blocks may be freed at any time.
  *result = {allocate, reallocate, release};
  return true;
}

}  // namespace

VQ_ALLOCATOR* Platform::findAllocator() {
  const char* requested = getenv("VQ_ALLOCATOR");
  bool print = getenv("VQ_ALLOCATOR_PRINT") != nullptr;

  VQ_ALLOCATOR kind = VQ_ALLOCATOR_SCALABLE;
  const char* message = "Using TBB's scalable allocator\n";
  Allocator chosen = kScalableAllocator;
  if (requested != nullptr) {
    if (strcmp(requested, "platform") == 0) {
      kind = VQ_ALLOCATOR_PLATFORM;
      message = "Using platform's default allocator\n";
      chosen = kPlatformAllocator;
    } else if (strcmp(requested, "scalable") == 0) {
      message = "Using TBB's scalable allocator allocator\n";
    } else if (strcmp(requested, "jemalloc") == 0) {
      if (loadJemalloc(&chosen)) {
        kind = VQ_ALLOCATOR_JEMALLOC;
        message = "Using jemalloc allocator\n";
      }
    } else if (*requested != '\0') {
      // A misspelt name would otherwise pass unnoticed: the default differs
      // from what was asked for only in how the process uses its memory.
      snprintf(requestNote, sizeof requestNote,
               "VQ_ALLOCATOR value \"%.160s\" names no allocator (the allocators are platform, scalable and "
               "jemalloc); using TBB's scalable allocator",
               requested);
      fprintf(stderr, "%s\n", requestNote);
      fflush(stderr);
    }
  }
  if (print) {
    fputs(message, stderr);
    fflush(stderr);
  }
  optimal = chosen;
  opt_allocator = kind;
  return &opt_allocator;
}

void Platform::doDetermineAllocator() {
  if (__atomic_load_n(&determined_optimal_allocator, __ATOMIC_ACQUIRE)) return;
  findAllocator();
  Allocator entries = memorycounter::MemoryDiagnostics::checkEnabled() ? kTrackingWrappers : optimal;
  tracking = entries;
  optimal_alloc = entries.allocate;
  optimal_realloc = entries.reallocate;
  optimal_free = entries.free;
  // Published last: a caller that sees the flag must find every entry set.
  __atomic_store_n(&determined_optimal_allocator, true, __ATOMIC_RELEASE);
}

VQ_ALLOCATOR Platform::allocator_used() { return opt_allocator; }

const char* com::veloq::allocatorRequestNote() { return requestNote[0] != '\0' ? requestNote : nullptr; }

void com::veloq::releaseFreeMemory() {
  if (opt_allocator == VQ_ALLOCATOR_SCALABLE) scalable_allocation_command(TBBMALLOC_CLEAN_ALL_BUFFERS, nullptr);
  // Whichever allocator was chosen, operator new (every string, container
  // and object outside this allocator) draws on glibc's heap, which keeps
  // what is freed below its highest block in use until it is trimmed.
  malloc_trim(0);
}

void com::veloq::releaseThreadFreeMemory() {
  if (opt_allocator == VQ_ALLOCATOR_SCALABLE) scalable_allocation_command(TBBMALLOC_CLEAN_THREAD_BUFFERS, nullptr);
}

const char* Platform::getAllocatorName(VQ_ALLOCATOR kind) {
  if (kind < VQ_ALLOCATOR_UNKNOWN || kind > VQ_ALLOCATOR_JEMALLOC) return allocatorNames[VQ_ALLOCATOR_UNKNOWN];
  return allocatorNames[kind];
}

char* Platform::opt_char8alloc(unsigned n) {
  // size_t arithmetic: n + 1 must not wrap to 0 for the largest n.
  void* block = trackedAlloc(static_cast<size_t>(n) + 1);
  if (block == nullptr) vq_outOfMemory();
  return static_cast<char*>(block);
}

char* Platform::opt_char8dup(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = strlen(text);
  void* block = trackedAlloc(length + 1);
  if (block == nullptr) vq_outOfMemory();
  return static_cast<char*>(std::memcpy(block, text, length + 1));
}

void Platform::opt_char8free(const char* text) {
  if (text != nullptr) trackedFree(const_cast<char*>(text));
}

namespace {

// Chooses the allocator while the library loads, before any program's main.
[[maybe_unused]] const bool allocatorChosenAtLoad = (Platform::doDetermineAllocator(), true);

}  // namespace
