// ThreadSafeQueue: ring buffer of fixed-size items under one mutex, with a
// semaphore counting the items no consumer has claimed yet.
#include <cstdint>
#include <cstring>

#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_threadsafequeue.h"

namespace {

// Without a limit the ring stops doubling here, so capacity arithmetic stays
// inside 32 bits.
constexpr uint32_t kMaxCapacity = 1u << 31;

// Copies the items, oldest first, to the start of a new ring of newCapacity
// slots; the caller holds the lock and newCapacity holds count items.
void resize(ThreadSafeQueue* q, uint32_t newCapacity) {
  ThreadSafeQueueItem* items =
      static_cast<ThreadSafeQueueItem*>(vq_malloc(sizeof(ThreadSafeQueueItem) * size_t{newCapacity}));
  uint32_t first = q->capacity - q->head;
  if (first > q->count) first = q->count;
  memcpy(items, q->items + q->head, sizeof(ThreadSafeQueueItem) * first);
  memcpy(items + first, q->items, sizeof(ThreadSafeQueueItem) * (q->count - first));
  vq_free(q->items);
  q->items = items;
  q->capacity = newCapacity;
  q->head = 0;
  q->tail = q->count;
}

// Doubles the capacity until it holds at least `needed` items, stopping at
// the limit (or kMaxCapacity).
void grow(ThreadSafeQueue* q, uint64_t needed) {
  uint32_t ceiling = q->limit != 0 ? q->limit : kMaxCapacity;
  if (q->capacity >= ceiling) return;
  uint64_t capacity = q->capacity;
  while (capacity < needed) capacity *= 2;
  if (capacity > ceiling) capacity = ceiling;
  resize(q, static_cast<uint32_t>(capacity));
}

// Called once at most a quarter of the ring is used: halve it, and keep
// halving while the items fill less than half.
void shrink(ThreadSafeQueue* q) {
  if (q->capacity == 1) return;
  uint32_t capacity = q->capacity / 2;
  while (q->count < capacity / 2) capacity /= 2;
  resize(q, capacity);
}

uint32_t advance(const ThreadSafeQueue* q, uint32_t index) { return index + 1 == q->capacity ? 0 : index + 1; }

// Takes the oldest item; the caller has claimed it through the semaphore.
void take(ThreadSafeQueue* q, ThreadSafeQueueItem* out) {
  vq_Mutex_lock(&q->lock);
  --q->count;
  *out = q->items[q->head];
  q->head = advance(q, q->head);
  if (q->capacity / 4 >= q->count) shrink(q);
  vq_Mutex_unlock(&q->lock);
}

}  // namespace

extern "C" {

void vq_qtsInit(ThreadSafeQueue* q, uint32_t limit) {
  vq_Semaphore_init(&q->available, 0);
  vq_Mutex_init(&q->lock);
  q->head = 0;
  q->tail = 0;
  q->count = 0;
  q->limit = limit;
  q->capacity = 1;
  q->items = static_cast<ThreadSafeQueueItem*>(vq_malloc(sizeof(ThreadSafeQueueItem)));
}

void vq_qtsDestroy(ThreadSafeQueue* q) {
  vq_free(q->items);
  q->items = nullptr;
  vq_Semaphore_destroy(&q->available);
  vq_Mutex_destroy(&q->lock);
}

int vq_qtsAdd(ThreadSafeQueue* q, const ThreadSafeQueueItem* item) {
  vq_Mutex_lock(&q->lock);
  if (q->count == q->capacity) grow(q, uint64_t{q->count} + 1);
  if (q->count == q->capacity) {
    vq_Mutex_unlock(&q->lock);
    return 1;
  }
  q->items[q->tail] = *item;
  q->tail = advance(q, q->tail);
  ++q->count;
  vq_Mutex_unlock(&q->lock);
  vq_Semaphore_post(&q->available);
  return 0;
}

uint32_t vq_qtsAddBatch(ThreadSafeQueue* q, const ThreadSafeQueueItem* items, uint32_t n) {
  vq_Mutex_lock(&q->lock);
  uint64_t needed = uint64_t{q->count} + n;
  if (q->capacity < needed) grow(q, needed);
  uint32_t added = needed <= q->capacity ? n : q->capacity - q->count;
  for (uint32_t i = 0; i < added; ++i) {
    q->items[q->tail] = items[i];
    q->tail = advance(q, q->tail);
  }
  q->count += added;
  vq_Mutex_unlock(&q->lock);
  for (uint32_t i = 0; i < added; ++i) vq_Semaphore_post(&q->available);
  return n - added;
}

void vq_qtsRemove(ThreadSafeQueue* q, ThreadSafeQueueItem* out) {
  vq_Semaphore_wait(&q->available);
  take(q, out);
}

int vq_qtsRemoveNB(ThreadSafeQueue* q, ThreadSafeQueueItem* out) {
  if (vq_Semaphore_trywait(&q->available)) return 1;
  take(q, out);
  return 0;
}

uint32_t vq_qtsSize(ThreadSafeQueue* q) {
  vq_Mutex_lock(&q->lock);
  uint32_t count = q->count;
  vq_Mutex_unlock(&q->lock);
  return count;
}

}  // extern "C"
