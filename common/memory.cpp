// Allocation wrappers, error text, the out-of-memory exit and tracked-bytes counter.
#include "vqcommon/vq_memory.h"

#include "fd_write.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VQ_LEAK_CHECK_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VQ_LEAK_CHECK_AT_EXIT 1
#endif
#endif
#if defined(VQ_LEAK_CHECK_AT_EXIT)
#include <sanitizer/lsan_interface.h>
#endif

// glibc's XSI strerror_r; g++ defines _GNU_SOURCE, which hides it behind the GNU form.
extern "C" int __xpg_strerror_r(int errnum, char* buf, size_t buflen);

namespace {

// Several threads can run out of memory at once: each is taken by exchange,
// so the callback runs and the figures are written once.
std::atomic<void (*)()> g_outOfMemoryCallback{nullptr};
std::atomic<bool> g_memoryFiguresLogged{false};
// Whether the out-of-memory callback is running, and on which thread: a
// thread that runs out while another runs the callback waits for it (for a
// while) before it ends the process, so the callback is not cut short.
enum CallbackState { kCallbackIdle, kCallbackRunning, kCallbackDone };
std::atomic<int> g_callbackState{kCallbackIdle};
thread_local bool t_runningCallback = false;
constexpr int kCallbackWaitMs = 10000;
std::atomic<bool> g_inImmediateExit{false};
std::atomic<int64_t> g_trackedBytes{0};

[[noreturn]] void allocationFailed() {
  fputs("Fatal error: malloc or similar returned null - this suggests the process has run out of memory\n",
        stderr);
  fflush(stderr);
  abort();
}

[[noreturn]] void fatal(const char* text) {
  fputs(text, stderr);
  fflush(stderr);
  abort();
}


// One field of /proc/self/statm (0: total size, 1: resident), in bytes; 0
// when unreadable. statm is far cheaper for the kernel to produce than
// /proc/self/status, and its total size is the same figure as VmSize. Read
// without stdio, so that the out-of-memory report needs no allocation.
double statmBytes(int field) {
  int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  unsigned long values[2];
  char* p = text;
  for (unsigned long& value : values) {
    char* end = p;
    value = strtoul(p, &end, 10);
    if (end == p) return 0;
    p = end;
  }
  return static_cast<double>(values[field]) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

}  // namespace

namespace memorycounter {
bool performedCheck = false;
bool MemoryDiagnostics::_enabled = true;

// The flags stay plain exported booleans; atomic builtins keep the racy
// first check well defined (both racers reach the same answer).
bool MemoryDiagnostics::checkEnabled() {
  if (!__atomic_load_n(&performedCheck, __ATOMIC_ACQUIRE)) {
    __atomic_store_n(&_enabled, getenv("VQ_TRACKMEMORY") != nullptr, __ATOMIC_RELAXED);
    __atomic_store_n(&performedCheck, true, __ATOMIC_RELEASE);
  }
  return __atomic_load_n(&_enabled, __ATOMIC_RELAXED);
}
}  // namespace memorycounter

extern "C" {

void* vq_malloc(size_t size) {
  void* p = malloc(size);
  if (p == nullptr && size != 0) allocationFailed();
  return p;
}

void* vq_realloc(void* block, size_t size) {
  void* p = realloc(block, size);
  if (p == nullptr && size != 0) allocationFailed();
  return p;
}

void vq_free(void* block) { free(block); }

char* vq_strdup(const char* text) {
  if (text == nullptr) {
    fputs("Warning: NULL passed to strdup\n", stderr);
    fflush(stderr);
    return nullptr;
  }
  char* copy = strdup(text);
  if (copy == nullptr) allocationFailed();
  return copy;
}

char* vq_strndup(const char* text, size_t n) {
  if (text == nullptr) return vq_strdup(text);
  char* copy = strndup(text, n);
  if (copy == nullptr) allocationFailed();
  return copy;
}

void vq_checkMemory(const void* block) {
  if (block == nullptr) allocationFailed();
}

int vq_strerror(char* buffer, size_t size, int errnum) {
  int failure = __xpg_strerror_r(errnum, buffer, size);
  if (failure == 0) return 0;
  int written;
  if (failure == EINVAL) {
    written = snprintf(buffer, size, "An unknown error (%i) occurred", errnum);
  } else if (failure == ERANGE) {
    written = snprintf(buffer, size, "An error (%i) occurred, but its message was too large to display", errnum);
  } else {
    written = snprintf(buffer, size, "Error (%i:%i) occurred", errnum, failure);
  }
  if (written < 0) {
    fprintf(stderr, "Fatal error: snprintf unexpectedly failed (%i)\n", written);
    fflush(stderr);
    abort();
  }
  if (static_cast<size_t>(written) + 1 > size) fatal("Fatal error: error message buffer too small\n");
  return written + 1;
}

void vq_checkError(int code, const char* text) {
  if (code == 0) return;
  int savedErrno = errno;
  char errnoText[1024];
  char codeText[1024];
  vq_strerror(errnoText, sizeof errnoText, savedErrno);
  vq_strerror(codeText, sizeof codeText, code);
  fprintf(stderr, "Fatal error: Call failed with code %d: %s\n", code, text);
  fprintf(stderr, "(strerror(errno)=%s)\n", errnoText);
  fprintf(stderr, "(strerror(errcode)=%s)\n", codeText);
  fflush(stderr);
  abort();
}

void vq_setOutOfMemoryCallBack(void (*callback)()) { g_outOfMemoryCallback = callback; }

void vq_outOfMemory() {
  static const char kMessage[] = "This process is out of memory... exiting\n";
  vqcommon::writeAll(2, kMessage, sizeof kMessage - 1);
  int state = kCallbackIdle;
  if (g_callbackState.compare_exchange_strong(state, kCallbackRunning)) {
    if (void (*callback)() = g_outOfMemoryCallback.exchange(nullptr)) {
      t_runningCallback = true;
      callback();
      t_runningCallback = false;
    }
    g_callbackState.store(kCallbackDone);
  } else if (!t_runningCallback) {
    // Another thread runs the callback: let it finish.
    for (int waited = 0; g_callbackState.load() == kCallbackRunning && waited < kCallbackWaitMs; ++waited) usleep(1000);
  }
  if (getenv("VQ_ABORT_ON_OOM") != nullptr) __builtin_trap();
  if (!g_memoryFiguresLogged.exchange(true)) {
    char figures[123];
    int n = snprintf(figures, sizeof figures, "memory used: vm=%f, rss=%f\n", vq_vmSize(), vq_residentSetSize());
    if (n > 0) vqcommon::writeAll(2, figures, std::min(static_cast<size_t>(n), sizeof figures - 1));
  }
  vq_immediateExit(1);
}

void vq_immediateExit(int status) {
  g_inImmediateExit = true;
  fflush(stdout);
  fflush(stderr);
  vq_forcedExit(status);
}

void vq_forcedExit(int status) {
  g_inImmediateExit = true;
#if defined(VQ_LEAK_CHECK_AT_EXIT)
  // _exit skips LeakSanitizer's own check at exit, so tests of whole
  // programs ask for it here (the environment variable
  // VQ_LEAK_CHECK_AT_EXIT); the threads still running keep what they hold
  // reachable. Leaks end the process with LeakSanitizer's own status, 23.
  if (getenv("VQ_LEAK_CHECK_AT_EXIT") != nullptr && __lsan_do_recoverable_leak_check() != 0) status = 23;
#endif
  _exit(status);
}

bool vq_inImmediateExit() { return g_inImmediateExit.load(); }

bool checkMemoryTrackingEnabled() { return memorycounter::MemoryDiagnostics::checkEnabled(); }

void countMemoryAllocated(size_t size) {
  if (__atomic_load_n(&memorycounter::MemoryDiagnostics::_enabled, __ATOMIC_RELAXED)) g_trackedBytes.fetch_add(static_cast<int64_t>(size));
}

void countMemoryFreed(size_t size) {
  if (__atomic_load_n(&memorycounter::MemoryDiagnostics::_enabled, __ATOMIC_RELAXED)) g_trackedBytes.fetch_sub(static_cast<int64_t>(size));
}

int64_t getMallocMemoryAllocated() { return g_trackedBytes.load(std::memory_order_relaxed); }

double vq_vmSize() { return statmBytes(0); }

double vq_residentSetSize() { return statmBytes(1); }

}  // extern "C"
