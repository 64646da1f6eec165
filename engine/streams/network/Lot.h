// esq::Lot: the items a flow carries during one pass of the stream network,
// a contiguous run [begin, end) taken from the network's arena
// (Lot::Allocator).
//
//   Lot::Allocator& arena = network.lotAllocator();
//   arena.ensure(n);                    // room for n more items
//   Lot::Item* items = arena.take(n);   // contiguous, valid until the pass ends
//
// Items are never freed one by one: at the end of every pass the network
// resets the arena, which frees every block but the newest and starts again
// at its first item. The first block holds 512 + n items (n the first
// request); every later one holds n plus twice the capacity of the one
// before it, so a pass allocates O(log items) times. Running out of memory
// calls vq_outOfMemory.
//
// Thread safety: none; an arena belongs to one monitor instance's network.
#ifndef VQENGINE_STREAMS_LOT_H
#define VQENGINE_STREAMS_LOT_H

#include <cstddef>

#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu::esq {

class Expiry;

struct Lot {
  // One item: its value (for items fed from events, the event) and its
  // expiry record (null when it has none).
  struct Item {
    ZavuvivivuValue value;
    Expiry* expiry = nullptr;
  };

  class Allocator {
   public:
    // Items in the first block beyond the first request.
    static constexpr std::size_t kFirstBlockExtra = 512;

    Allocator() = default;
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;
    ~Allocator();

    // Makes room for n more contiguous items after next(), starting a new
    // block when the current one lacks it (the rest of the old block is
    // not used again this pass); returns the end of the current block.
    Item* ensure(std::size_t n);
    // The next n items (ensure(n) first), and next() moves past them.
    Item* take(std::size_t n) {
      Item* taken = next_;
      next_ += n;
      return taken;
    }
    // The next free item and the end of the current block (both null
    // before the first block).
    Item* next() const { return next_; }
    Item* blockEnd() const { return end_; }
    // The first item and the capacity of the newest block.
    Item* blockBegin() const;
    std::size_t capacity() const { return static_cast<std::size_t>(end_ - blockBegin()); }
    // Blocks held; bytes held by them.
    std::size_t blockCount() const;
    std::size_t bytes() const { return bytes_; }

    // The end of a pass: frees every block but the newest and starts again
    // at its first item.
    void reset();
    // Appends source's items to destination, copying only when it must:
    // an empty source changes nothing; an empty destination becomes a view
    // of source; a destination ending where source begins is extended; one
    // ending at next() with room in the block gets source copied after it;
    // otherwise both are copied, destination first, to the top of the arena.
    void cat(Lot& destination, const Lot& source);

   private:
    // Each block starts with the link to the block before it; its items
    // follow.
    struct Block {
      Block* previous;
      Item* items() { return reinterpret_cast<Item*>(this + 1); }
    };
    static void freeChain(Block* block);

    Block* newest_ = nullptr;
    Item* next_ = nullptr;
    Item* end_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // The items of one join: joinWidth consecutive items of a lot, one per
  // query input (left first).
  struct Join {
    struct iterator {
      Item* first;  // the join's first item
      Item* next;   // the next join's first item
    };
  };

  bool empty() const { return begin == end; }
  std::size_t size() const { return static_cast<std::size_t>(end - begin); }

  Item* begin = nullptr;
  Item* end = nullptr;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
