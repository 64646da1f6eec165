/* Allocation, error text and process exit conventions shared by the whole system.
 *
 * The allocators never return null: an exhausted heap aborts the process with
 * a fixed message. vq_outOfMemory() is the one orderly out-of-memory exit that
 * every deliverable calls. Every block and every text documented as
 * "allocated" by libvqcommon is released with vq_free.
 *
 * Thread safety: all functions may be called from any thread. The callback of
 * vq_setOutOfMemoryCallBack is meant to be set once during start-up. */
#ifndef VQCOMMON_VQ_MEMORY_H
#define VQCOMMON_VQ_MEMORY_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vq_export.h"

VQ_BEGIN_DECLS

VQ_COMMON_API void* vq_malloc(size_t size);
VQ_COMMON_API void* vq_realloc(void* block, size_t size);
VQ_COMMON_API void vq_free(void* block);
/* A null text prints "Warning: NULL passed to strdup" and returns null. */
VQ_COMMON_API char* vq_strdup(const char* text);
VQ_COMMON_API char* vq_strndup(const char* text, size_t n);

/* Aborts through the allocation-failure path when block is null. */
VQ_COMMON_API void vq_checkMemory(const void* block);
/* Returns when code is 0; otherwise reports code, text and errno and aborts. */
VQ_COMMON_API void vq_checkError(int code, const char* text);

/* XSI strerror_r semantics whatever the compiler's feature macros: writes the
 * text of errnum into buffer. Returns 0 when the system's text was used,
 * otherwise the length of the fallback text plus one. Aborts when even the
 * fallback text does not fit. */
VQ_COMMON_API int vq_strerror(char* buffer, size_t size, int errnum);

/* Runs the registered callback once, reports memory use and ends the process
 * with status 1 (or traps when VQ_ABORT_ON_OOM is set). Never returns. A
 * thread that runs out while another runs the callback waits for it (at most
 * 10 s) before it ends the process. */
VQ_COMMON_API void vq_outOfMemory(void) __attribute__((noreturn));
VQ_COMMON_API void vq_setOutOfMemoryCallBack(void (*callback)(void));

/* Ends the process at once: streams flushed, no exit handlers, no destructors. */
VQ_COMMON_API void vq_immediateExit(int status) __attribute__((noreturn));
/* As vq_immediateExit without touching any stream, for an end forced while
 * threads may be blocked on output: a thread blocked in a write to standard
 * output holds the stream's lock, and a flush would wait on it for ever. */
VQ_COMMON_API void vq_forcedExit(int status) __attribute__((noreturn));
VQ_COMMON_API bool vq_inImmediateExit(void);

/* Tracked heap bytes, fed by allocation hooks while VQ_TRACKMEMORY is set.
 * Counting is on until the first check has consulted the environment. */
VQ_COMMON_API bool checkMemoryTrackingEnabled(void);
VQ_COMMON_API void countMemoryAllocated(size_t size);
VQ_COMMON_API void countMemoryFreed(size_t size);
VQ_COMMON_API int64_t getMallocMemoryAllocated(void);

/* Virtual and resident size of the process in bytes; 0 when unreadable. */
VQ_COMMON_API double vq_vmSize(void);
VQ_COMMON_API double vq_residentSetSize(void);

VQ_END_DECLS

#ifdef __cplusplus
namespace memorycounter {
VQ_COMMON_API extern bool performedCheck;
class VQ_COMMON_API MemoryDiagnostics {
 public:
  // Whether VQ_TRACKMEMORY was set; decided once, on the first call.
  static bool checkEnabled();
  static bool _enabled;
};
}  // namespace memorycounter
#endif

#endif
