// Chunks of variable-size blocks cut by bump allocation.
#include "platform/Pile.h"

#include <climits>

#include "vqcommon/vq_memory.h"

namespace com::veloq {

ObjectPool Pile::pool(sizeof(Pile), "");
std::atomic<int64_t> Pile::memoryCounter_free{0};
std::atomic<int64_t> Pile::memoryCounter_inuse{0};

namespace {

// A chunk becomes the small current chunk when more than this remains.
constexpr unsigned long kSmallRoom = 160;
constexpr unsigned long kLargeThresholdCap = 136;
// A chunk appended after one of a higher generation doubles its requested size.
constexpr unsigned long kDoublingGeneration = 3;

bool trackingOn() { return __atomic_load_n(&memorycounter::MemoryDiagnostics::_enabled, __ATOMIC_RELAXED); }

// n rounded up to a multiple of 8; a size that cannot be rounded can never be served.
unsigned long roundUp(unsigned long n) {
  if (n > ULONG_MAX - 7) vq_outOfMemory();
  return (n + 7) & ~7UL;
}

}  // namespace

Pile::Pile(unsigned long size, unsigned long generation) : requestedSize_(roundUp(size)), generation_(generation) {
  usableSize_ = 0;
  memory_ = nullptr;
  if (requestedSize_ != 0) memory_ = static_cast<char*>(ObjectPool::allocVariableSize(requestedSize_, &usableSize_));
  if (trackingOn()) memoryCounter_free.fetch_add(static_cast<int64_t>(usableSize_), std::memory_order_relaxed);
  left_ = usableSize_;
  largeCurrent_ = this;
  smallCurrent_ = this;
  largeThreshold_ = usableSize_ / 10 < kLargeThresholdCap ? usableSize_ / 10 : kLargeThresholdCap;
}

Pile::~Pile() {
  ObjectPool::freeVariableSize(memory_);
  if (trackingOn()) {
    memoryCounter_inuse.fetch_sub(static_cast<int64_t>(usableSize_ - left_), std::memory_order_relaxed);
    memoryCounter_free.fetch_sub(static_cast<int64_t>(left_), std::memory_order_relaxed);
  }
  // The chain is freed in a loop, not by recursion, so that a long chain
  // cannot exhaust the stack.
  Pile* chunk = next_;
  while (chunk != nullptr) {
    Pile* following = chunk->next_;
    chunk->next_ = nullptr;
    delete chunk;
    chunk = following;
  }
}

void* Pile::getSlow(unsigned long n) {
  unsigned long a = roundUp(n);
  bool small = a < kLargeRequest;
  Pile* chunk = small ? smallCurrent_ : largeCurrent_;
  if (chunk->left_ < a) {
    while (chunk->left_ < a) {
      if (chunk->next_ == nullptr) {
        unsigned long size = a;
        if (chunk->usableSize_ >= a) {
          size = chunk->requestedSize_;
          if (chunk->generation_ > kDoublingGeneration) {
            if (size > ULONG_MAX / 2) vq_outOfMemory();
            size *= 2;
          }
        }
        chunk->next_ = new Pile(size, chunk->generation_ + 1);
      }
      chunk = chunk->next_;
    }
    // The chunk becomes current for its kind of request while it keeps room
    // for more of them. (A current chunk with room stays current anyway.)
    unsigned long after = chunk->left_ - a;
    if (small) {
      if (after > kSmallRoom) smallCurrent_ = chunk;
    } else if (after > chunk->largeThreshold_) {
      largeCurrent_ = chunk;
    }
  }
  chunk->left_ -= a;
  char* piece = chunk->memory_ + chunk->left_;
  if (trackingOn()) {
    memoryCounter_free.fetch_sub(static_cast<int64_t>(a), std::memory_order_relaxed);
    memoryCounter_inuse.fetch_add(static_cast<int64_t>(a), std::memory_order_relaxed);
  }
  return piece;
}

unsigned long Pile::bytesInUse() const {
  unsigned long used = 0;
  for (const Pile* chunk = this; chunk != nullptr; chunk = chunk->next_) used += chunk->usableSize_ - chunk->left_;
  return used;
}

unsigned long Pile::bytesAllocated() const {
  unsigned long size = 0;
  for (const Pile* chunk = this; chunk != nullptr; chunk = chunk->next_) size += chunk->usableSize_;
  return size;
}

void Pile::reset() {
  bool counting = trackingOn();
  for (Pile* chunk = this; chunk != nullptr; chunk = chunk->next_) {
    if (counting) {
      int64_t used = static_cast<int64_t>(chunk->usableSize_ - chunk->left_);
      memoryCounter_inuse.fetch_sub(used, std::memory_order_relaxed);
      memoryCounter_free.fetch_add(used, std::memory_order_relaxed);
    }
    chunk->left_ = chunk->usableSize_;
  }
  largeCurrent_ = this;
  smallCurrent_ = this;
}

void* Pile::operator new(std::size_t) { return pool.alloc(); }

void Pile::operator delete(void* p) { pool.free(p); }

}  // namespace com::veloq
