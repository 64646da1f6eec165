// Pile: a region allocator for many small pieces that die together.
//
// A Pile is a chain of chunks, each a variable-size block of ObjectPool.
// get() cuts pieces from the chunks without individual frees; reset() makes
// every chunk reusable at once and keeps them; destroying the head Pile
// frees the whole chain. When no chunk has room, a chunk is appended: of the
// request's size when the request is larger than the last chunk,
// else of the last chunk's requested size, doubled from the fifth chunk on.
//
//   Pile* pile = new Pile(4096, 1);   // the head chunk has generation 1
//   char* text = static_cast<char*>(pile->get(length));
//   pile->reset();                    // all pieces are gone
//   delete pile;
//
// While memory tracking is on, Pile::memoryCounter_free (free bytes in all
// chunks of all piles) and Pile::memoryCounter_inuse (bytes handed out and
// not yet reset) follow every operation.
//
// Thread safety: a Pile is used by one thread at a time; it has no lock.
// The counters may be read from any thread.
#ifndef VQCLIENT_PLATFORM_PILE_H
#define VQCLIENT_PLATFORM_PILE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/ObjectPool.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq {

class Pile {
 public:
  // A chunk of size bytes (rounded up to a multiple of 8); size 0 gives a
  // chunk without memory. Callers create the head with generation 1.
  Pile(unsigned long size, unsigned long generation);
  // Frees this chunk and every chunk after it.
  ~Pile();

  Pile(const Pile&) = delete;
  Pile& operator=(const Pile&) = delete;

  // n bytes rounded up to a multiple of 8, aligned to 8, valid until the
  // next reset() or the destruction of the chain. Call it on the head.
  void* get(unsigned long n) {
    // The common case, a bump in the current chunk, stays inline; a rounded
    // size that wrapped (a < n) takes the checked path.
    unsigned long a = (n + 7) & ~7UL;
    Pile* chunk = a < kLargeRequest ? smallCurrent_ : largeCurrent_;
    if (__builtin_expect(a >= n && chunk->left_ >= a, true) &&
        !__atomic_load_n(&memorycounter::MemoryDiagnostics::_enabled, __ATOMIC_RELAXED)) {
      chunk->left_ -= a;
      return chunk->memory_ + chunk->left_;
    }
    return getSlow(n);
  }

  // Makes all chunks of the chain free again; call it on the head.
  void reset();
  // Bytes handed out over the chain: the sum over its chunks of the chunk
  // size less the bytes still free in it; call it on the head.
  unsigned long bytesInUse() const;
  // Bytes the chain holds: the sum of its chunk sizes; call it on the head.
  unsigned long bytesAllocated() const;

  // Pile objects come from Pile::pool.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  static ObjectPool pool;
  static std::atomic<int64_t> memoryCounter_free;
  static std::atomic<int64_t> memoryCounter_inuse;

 private:
  // Requests from this size on are large: they start at the large current chunk.
  static constexpr unsigned long kLargeRequest = 168;

  // get() when the current chunk has no room, the size needs checking or
  // the counters are kept.
  void* getSlow(unsigned long n);

  char* memory_;
  // Bytes still free; the free part is the front of the chunk.
  unsigned long left_;
  unsigned long largeThreshold_;
  unsigned long usableSize_;
  unsigned long requestedSize_;
  unsigned long generation_;
  Pile* next_ = nullptr;
  // The chunks tried first for requests of 168 bytes and more, and below.
  Pile* largeCurrent_;
  Pile* smallCurrent_;
};

}  // namespace com::veloq

#endif
