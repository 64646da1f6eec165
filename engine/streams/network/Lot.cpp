/*
 * Hands out item space from a chain of blocks, where only the newest block is filled and older
 * ones stay allocated for the lots still pointing into them. ensure opens a block when room runs
 * short, cat joins two lots with as little copying as it can, and reset drops all but the newest
 * block.
 */
#include "streams/network/Lot.h"

#include <algorithm>
#include <cstdlib>

#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu::esq {

static_assert(sizeof(Lot::Item) == 16, "an item is a value and an expiry pointer");

Lot::Allocator::~Allocator() { freeChain(newest_); }

void Lot::Allocator::freeChain(Block* block) {
  while (block != nullptr) {
    Block* previous = block->previous;
    std::free(block);
    block = previous;
  }
}

Lot::Item* Lot::Allocator::blockBegin() const { return newest_ != nullptr ? newest_->items() : nullptr; }

Lot::Item* Lot::Allocator::ensure(std::size_t n) {
  if (newest_ != nullptr && static_cast<std::size_t>(end_ - next_) >= n) return end_;
  // Asking for 10 with a capacity of 100 opens 210 items, so block sizes more than double and few
  // blocks are needed.
  const std::size_t items = newest_ == nullptr ? kFirstBlockExtra + n : n + 2 * capacity();
  auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + items * sizeof(Item)));
  if (block == nullptr) vq_outOfMemory();
  block->previous = newest_;
  newest_ = block;
  next_ = block->items();
  end_ = next_ + items;
  bytes_ += sizeof(Block) + items * sizeof(Item);
  return end_;
}

std::size_t Lot::Allocator::blockCount() const {
  std::size_t count = 0;
  for (Block* block = newest_; block != nullptr; block = block->previous) ++count;
  return count;
}

// The block kept is the largest. Lots are not touched, so those filled earlier must be emptied
// before new items overwrite theirs.
void Lot::Allocator::reset() {
  if (newest_ == nullptr) return;
  freeChain(newest_->previous);
  newest_->previous = nullptr;
  next_ = newest_->items();
  bytes_ = sizeof(Block) + capacity() * sizeof(Item);
}

void Lot::Allocator::cat(Lot& destination, const Lot& source) {
  if (source.empty()) return;
  if (destination.empty()) {
    destination = source;
    return;
  }
  if (destination.end == source.begin) {
    destination.end = source.end;
    return;
  }
  const std::size_t n = source.size();
  if (destination.end == next_ && static_cast<std::size_t>(end_ - next_) >= n) {
    std::copy(source.begin, source.end, take(n));
    destination.end += n;
    return;
  }
  // Both parts move together to stay contiguous: 3 held and 2 added take 5 new slots, with source
  // copied to offset 3.
  const std::size_t held = destination.size();
  ensure(held + n);
  Item* moved = take(held + n);
  std::copy(destination.begin, destination.end, moved);
  std::copy(source.begin, source.end, moved + held);
  destination.begin = moved;
  destination.end = moved + held + n;
}

}  // namespace com::veloq::zavuvivivu::esq
