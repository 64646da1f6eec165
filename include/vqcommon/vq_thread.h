/* Plain C wrappers over POSIX threads: mutexes, condition variables, unnamed
 * semaphores, thread start and join, sleeping, thread-local slots and a small
 * per-thread counting number.
 *
 * Every object lives in storage the caller provides; the library allocates
 * nothing for it. A failing system call is a broken program (a destroyed lock
 * still held, an uninitialised object): the wrapper writes a three-line report
 * ("Fatal error: System call <name> failed" and the texts of errno and of the
 * returned code) to the standard error stream and aborts the process. A
 * thread that cannot be created for lack of resources ends the process
 * through vq_outOfMemory() instead. Only vq_Condition_timedwait and
 * vq_Semaphore_trywait report failure to the caller, through their result.
 *
 * vq_threadInit() must run once before conditions, semaphores or threads are
 * created (using them earlier aborts with "C threading library used without
 * first being initialised"); mutexes and thread-local slots need no set-up.
 *
 * Thread safety: every function may be called from any thread; each object
 * follows the usual POSIX rules for its own use. */
#ifndef VQCOMMON_VQ_THREAD_H
#define VQCOMMON_VQ_THREAD_H

#include <pthread.h>
#include <semaphore.h>
#include <stdbool.h>
#include <stdint.h>

#include "vq_export.h"

VQ_BEGIN_DECLS

/* A non-recursive mutex with default attributes. */
typedef pthread_mutex_t VQ_Mutex;
/* A condition variable with default attributes (real-time clock). */
typedef pthread_cond_t VQ_Condition;
/* An unnamed semaphore private to the process. */
typedef sem_t VQ_Semaphore;
/* A thread-specific key. */
typedef pthread_key_t VQ_ThreadLocal;
/* The POSIX id of a thread, as an unsigned 64-bit value. */
typedef uint64_t VQ_ThreadHandle;
/* A thread's start function; its result is dropped. */
typedef void* (*VQ_ThreadFunction)(void* arg);

/* Marks the library initialised; call once at start-up before other threads. */
VQ_COMMON_API void vq_threadInit(void);
/* Per-thread floating-point set-up hook; every thread started here calls it.
 * Does nothing on this platform. */
VQ_COMMON_API void vq_SetFPUControlWord(void);

VQ_COMMON_API void vq_Mutex_init(VQ_Mutex* mutex);
/* The mutex must be unlocked. */
VQ_COMMON_API void vq_Mutex_destroy(VQ_Mutex* mutex);
VQ_COMMON_API void vq_Mutex_lock(VQ_Mutex* mutex);
/* The caller must hold the mutex. */
VQ_COMMON_API void vq_Mutex_unlock(VQ_Mutex* mutex);

VQ_COMMON_API void vq_Condition_init(VQ_Condition* condition);
/* No thread may be waiting on it. */
VQ_COMMON_API void vq_Condition_destroy(VQ_Condition* condition);
/* The caller holds mutex; it is released while waiting and held again on
 * return. Spurious wake-ups are possible: wait in a loop over the state. */
VQ_COMMON_API void vq_Condition_wait(VQ_Condition* condition, VQ_Mutex* mutex);
/* As vq_Condition_wait, but gives up at deadlineMillis, an absolute time in
 * milliseconds since 1 January 1970 on the real-time clock. Returns true when
 * woken, false on time-out or any other failure (nothing is reported). A
 * deadline already past (0 included) returns false at once. */
VQ_COMMON_API bool vq_Condition_timedwait(VQ_Condition* condition, VQ_Mutex* mutex, uint64_t deadlineMillis);
VQ_COMMON_API void vq_Condition_signal(VQ_Condition* condition);
VQ_COMMON_API void vq_Condition_broadcast(VQ_Condition* condition);

VQ_COMMON_API void vq_Semaphore_init(VQ_Semaphore* semaphore, int initialValue);
/* No thread may be waiting on it. */
VQ_COMMON_API void vq_Semaphore_destroy(VQ_Semaphore* semaphore);
VQ_COMMON_API void vq_Semaphore_post(VQ_Semaphore* semaphore);
/* Decrements the count, blocking until it is positive; signals that interrupt
 * the wait do not end it. Returns 0. */
VQ_COMMON_API int vq_Semaphore_wait(VQ_Semaphore* semaphore);
/* Decrements the count without blocking. Note the sense of the result: true
 * when it could NOT (count 0 or failure), false when it decremented. */
VQ_COMMON_API bool vq_Semaphore_trywait(VQ_Semaphore* semaphore);

/* Starts fn(arg) on a new thread, detached when detached is true, and returns
 * its handle. The new thread blocks SIGINT and SIGHUP, so those signals go to
 * threads not started here. Its exit value is null once fn returns. */
VQ_COMMON_API VQ_ThreadHandle vq_createThread(VQ_ThreadFunction fn, void* arg, bool detached);
/* Waits for a joinable thread to end and returns its exit value. */
VQ_COMMON_API void* vq_joinThread(VQ_ThreadHandle thread);
VQ_COMMON_API VQ_ThreadHandle vq_getThreadID(void);
/* Sleeps the whole time even when signals arrive. Returns 0. */
VQ_COMMON_API int vq_sleep(uint32_t millis);

/* destructor, when not null, runs at thread exit for each non-null value. */
VQ_COMMON_API void vq_ThreadLocal_init(VQ_ThreadLocal* slot, void (*destructor)(void*));
VQ_COMMON_API void vq_ThreadLocal_destroy(VQ_ThreadLocal* slot);
/* The calling thread's value; null when never set. */
VQ_COMMON_API void* vq_ThreadLocal_get(VQ_ThreadLocal* slot);
VQ_COMMON_API void vq_ThreadLocal_set(VQ_ThreadLocal* slot, void* value);

/* A small number for the calling thread: 1 for the first thread that asks, 2
 * for the next and so on. A thread keeps its number; numbers are never reused. */
VQ_COMMON_API uint64_t vq_getCountedThreadId(void);

VQ_END_DECLS

#endif
