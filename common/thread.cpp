// Plain C wrappers over POSIX threads, mutexes, conditions and semaphores.
#include "vqcommon/vq_thread.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "vqcommon/vq_memory.h"

namespace {

bool g_initialised = false;

struct StartRecord {
  VQ_ThreadFunction fn;
  void* arg;
};

// A failing threading call means the program misuses a lock or the system is
// out of resources; carrying on as if it had worked would run unlocked code
// or hand out the id of a thread that never existed. So every failure is
// reported and ends the process.
[[noreturn]] void systemCallFailed(int code, const char* call) {
  int savedErrno = errno;
  char errnoText[1024];
  char codeText[1024];
  vq_strerror(errnoText, sizeof errnoText, savedErrno);
  vq_strerror(codeText, sizeof codeText, code);
  fprintf(stderr, "Fatal error: System call %s failed\n", call);
  fprintf(stderr, "(strerror(errno)=%s)\n", errnoText);
  fprintf(stderr, "(strerror(errcode)=%s)\n", codeText);
  fflush(stderr);
  if ((code == EAGAIN || code == ENOMEM) && __builtin_strcmp(call, "pthread_create") == 0) vq_outOfMemory();
  abort();
}

inline void check(int code, const char* call) {
  if (code != 0) [[unlikely]]
    systemCallFailed(code, call);
}

void requireInitialised() {
  if (g_initialised) return;
  fputs("C threading library used without first being initialised\n", stderr);
  fflush(stderr);
  abort();
}

void* threadEntry(void* raw) {
  StartRecord* record = static_cast<StartRecord*>(raw);
  VQ_ThreadFunction fn = record->fn;
  void* arg = record->arg;
  vq_free(record);
  vq_SetFPUControlWord();
  fn(arg);
  return nullptr;
}

// Counted thread ids. The number sits in a plain thread_local rather than a
// thread-specific key: at thread exit the system clears every key before it
// runs the destructors of other keys, so a destructor that asked for its
// number (a logger's per-thread buffer, say) would be handed a new one. A
// plain thread_local also needs no set-up, so it works before the library's
// constructors ran and while the process exits.
std::atomic<uint64_t> g_threadCount{0};
thread_local uint64_t t_countedId = 0;

}  // namespace

extern "C" {

void vq_threadInit() { g_initialised = true; }

void vq_SetFPUControlWord() {}

void vq_Mutex_init(VQ_Mutex* mutex) { check(pthread_mutex_init(mutex, nullptr), "pthread_mutex_init"); }
void vq_Mutex_destroy(VQ_Mutex* mutex) { check(pthread_mutex_destroy(mutex), "pthread_mutex_destroy"); }
void vq_Mutex_lock(VQ_Mutex* mutex) { check(pthread_mutex_lock(mutex), "pthread_mutex_lock"); }
void vq_Mutex_unlock(VQ_Mutex* mutex) { check(pthread_mutex_unlock(mutex), "pthread_mutex_unlock"); }

void vq_Condition_init(VQ_Condition* condition) {
  requireInitialised();
  check(pthread_cond_init(condition, nullptr), "pthread_cond_init");
}
void vq_Condition_destroy(VQ_Condition* condition) { check(pthread_cond_destroy(condition), "pthread_cond_destroy"); }
void vq_Condition_wait(VQ_Condition* condition, VQ_Mutex* mutex) {
  check(pthread_cond_wait(condition, mutex), "pthread_cond_wait");
}

bool vq_Condition_timedwait(VQ_Condition* condition, VQ_Mutex* mutex, uint64_t deadlineMillis) {
  timespec deadline;
  deadline.tv_sec = static_cast<time_t>(deadlineMillis / 1000);
  deadline.tv_nsec = static_cast<long>(deadlineMillis % 1000) * 1000000L;
  return pthread_cond_timedwait(condition, mutex, &deadline) == 0;
}

void vq_Condition_signal(VQ_Condition* condition) { check(pthread_cond_signal(condition), "pthread_cond_signal"); }
void vq_Condition_broadcast(VQ_Condition* condition) {
  check(pthread_cond_broadcast(condition), "pthread_cond_broadcast");
}

void vq_Semaphore_init(VQ_Semaphore* semaphore, int initialValue) {
  requireInitialised();
  check(sem_init(semaphore, 0, static_cast<unsigned>(initialValue)), "sem_init");
}
void vq_Semaphore_destroy(VQ_Semaphore* semaphore) { check(sem_destroy(semaphore), "sem_destroy"); }
void vq_Semaphore_post(VQ_Semaphore* semaphore) { check(sem_post(semaphore), "sem_post"); }

int vq_Semaphore_wait(VQ_Semaphore* semaphore) {
  int result;
  while ((result = sem_wait(semaphore)) != 0 && errno == EINTR) {
  }
  check(result, "sem_wait");
  return 0;
}

bool vq_Semaphore_trywait(VQ_Semaphore* semaphore) { return sem_trywait(semaphore) != 0; }

VQ_ThreadHandle vq_createThread(VQ_ThreadFunction fn, void* arg, bool detached) {
  requireInitialised();
  StartRecord* record = static_cast<StartRecord*>(vq_malloc(sizeof(StartRecord)));
  record->fn = fn;
  record->arg = arg;
  pthread_attr_t attributes;
  check(pthread_attr_init(&attributes), "pthread_attr_init");
  if (detached) check(pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED), "pthread_attr_setdetachstate");
  // SIGINT and SIGHUP belong to the threads the process made itself (the
  // logger's reopen handler, interrupt handling). They are blocked here,
  // around the creation, so that the new thread inherits the mask from its
  // first instruction: blocking them in the new thread itself left a window
  // in which a signal could still be handled there.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  pthread_t thread;
  int created = pthread_create(&thread, &attributes, threadEntry, record);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  check(created, "pthread_create");
  pthread_attr_destroy(&attributes);
  return static_cast<VQ_ThreadHandle>(thread);
}

void* vq_joinThread(VQ_ThreadHandle thread) {
  void* result = nullptr;
  check(pthread_join(static_cast<pthread_t>(thread), &result), "pthread_join");
  return result;
}

VQ_ThreadHandle vq_getThreadID() { return static_cast<VQ_ThreadHandle>(pthread_self()); }

int vq_sleep(uint32_t millis) {
  timespec remaining;
  remaining.tv_sec = static_cast<time_t>(millis / 1000);
  remaining.tv_nsec = static_cast<long>(millis % 1000) * 1000000L;
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
  return 0;
}

void vq_ThreadLocal_init(VQ_ThreadLocal* slot, void (*destructor)(void*)) {
  check(pthread_key_create(slot, destructor), "pthread_key_create");
}
void vq_ThreadLocal_destroy(VQ_ThreadLocal* slot) { check(pthread_key_delete(*slot), "pthread_key_delete"); }
void* vq_ThreadLocal_get(VQ_ThreadLocal* slot) { return pthread_getspecific(*slot); }
void vq_ThreadLocal_set(VQ_ThreadLocal* slot, void* value) {
  check(pthread_setspecific(*slot, value), "pthread_setspecific");
}

uint64_t vq_getCountedThreadId() {
  if (t_countedId == 0) t_countedId = g_threadCount.fetch_add(1, std::memory_order_relaxed) + 1;
  return t_countedId;
}

}  // extern "C"
