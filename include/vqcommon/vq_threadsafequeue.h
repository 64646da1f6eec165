/* ThreadSafeQueue: a first-in-first-out queue of fixed-size items shared by
 * any number of producers and consumers. Producers add one item or a batch
 * without ever blocking; consumers take the oldest item, waiting for one or
 * returning at once when there is none.
 *
 * Items are copied in and out by value; the queue never looks inside them.
 * The ring of item slots starts with one slot, doubles as needed up to the
 * optional limit, and halves again once at most a quarter of it is in use.
 * Without a limit the ring still stops growing at 2^31 slots.
 *
 * Thread safety: every function except init and destroy may be called from
 * any thread at the same time. Init and destroy must not overlap any other
 * call on the same queue; destroy drops the items still queued. */
#ifndef VQCOMMON_VQ_THREADSAFEQUEUE_H
#define VQCOMMON_VQ_THREADSAFEQUEUE_H

#include <stdint.h>

#include "vq_export.h"
#include "vq_thread.h"

VQ_BEGIN_DECLS

/* One queued item: three 64-bit words the caller fills as it likes. */
typedef struct ThreadSafeQueueItem {
  uint64_t words[3];
} ThreadSafeQueueItem;

/* The fields are visible so that a queue can live in caller storage; read
 * them only through the functions below. */
typedef struct ThreadSafeQueue {
  VQ_Mutex lock;           /* guards every field below */
  VQ_Semaphore available;  /* items no consumer has claimed yet */
  uint32_t head;           /* slot of the oldest item */
  uint32_t tail;           /* slot the next item goes to */
  uint32_t count;
  uint32_t limit;          /* maximum capacity; 0 means none */
  uint32_t capacity;
  ThreadSafeQueueItem* items;
} ThreadSafeQueue;

/* Sets up an empty queue of capacity 1. limit caps the capacity (0: no
 * limit). Requires vq_threadInit to have run. */
VQ_COMMON_API void vq_qtsInit(ThreadSafeQueue* queue, uint32_t limit);
/* Frees the slots and the lock and semaphore; queued items are dropped. */
VQ_COMMON_API void vq_qtsDestroy(ThreadSafeQueue* queue);

/* Returns 0 when the item was added, 1 when the queue is full at its limit. */
VQ_COMMON_API int vq_qtsAdd(ThreadSafeQueue* queue, const ThreadSafeQueueItem* item);
/* Adds as many of the n items, in order, as fit; returns how many did NOT
 * fit (0 when all were added). */
VQ_COMMON_API uint32_t vq_qtsAddBatch(ThreadSafeQueue* queue, const ThreadSafeQueueItem* items, uint32_t n);
/* Waits until an item is there, then takes the oldest into *out. */
VQ_COMMON_API void vq_qtsRemove(ThreadSafeQueue* queue, ThreadSafeQueueItem* out);
/* Takes the oldest item into *out and returns 0, or returns 1 at once and
 * leaves *out untouched when the queue is empty. */
VQ_COMMON_API int vq_qtsRemoveNB(ThreadSafeQueue* queue, ThreadSafeQueueItem* out);
/* The number of queued items at the moment of the call. */
VQ_COMMON_API uint32_t vq_qtsSize(ThreadSafeQueue* queue);

VQ_END_DECLS

#endif
