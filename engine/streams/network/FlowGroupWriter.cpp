/*
 * Shares the items of one input lot among the flows of several groups. Flows collect in the ring
 * as they are first written, holding slices of the input until a write does not continue its
 * flow's slice; from then on they hold linked entries in a block. Finalising numbers the entries,
 * permutes the block in place, and only then passes the flows to the network and activates their
 * readers, so no reader is activated by it before the lots are final.
 */
#include "streams/network/FlowGroupWriter.h"

#include <cstdint>
#include <utility>

#include "streams/network/FlowWriter.h"
#include "streams/network/Network.h"

namespace com::veloq::zavuvivivu::esq {

Flow::NodeToFlow::GroupWriter::GroupWriter(Lot source, Network& network) : source_(source), network_(&network) {}

Flow::NodeToFlow::GroupWriter::GroupWriter(GroupWriter&& other) noexcept
    : source_(other.source_), block_(std::exchange(other.block_, nullptr)), network_(other.network_) {
  // With the ring and the block both gone from other, its destructor's finalise has nothing left
  // to do.
  ring_.takeOver(other.ring_);
}

void Flow::NodeToFlow::GroupWriter::write(NodeToFlow& to, Lot::Item* begin, Lot::Item* end) {
  Flow* flow = to.flow();
  if (flow == nullptr || begin == end) return;
  // A linked flow is taken to be in this ring already, so it must not sit in another list when
  // first written.
  if (!flow->isLinked()) ring_.pushBack(*flow);
  if (converted()) {
    addEntries(*flow, begin, end);
    return;
  }
  bool extended = true;
  {
    Writer episode(to, *network_);
    Lot& lot = flow->items();
    if (lot.empty()) {
      lot.begin = begin;
      lot.end = end;
    } else if (lot.end == begin) {
      // A flow holding items 0 to 2 that is given item 3 just grows its slice. Given item 4
      // instead, it fails the test and forces the conversion.
      lot.end = end;
    } else {
      extended = false;
    }
  }
  if (extended) return;
  convert();
  addEntries(*flow, begin, end);
}

void Flow::NodeToFlow::GroupWriter::addEntries(Flow& flow, Lot::Item* begin, Lot::Item* end) {
  for (Lot::Item* item = begin; item != end; ++item) addEntry(flow, item);
}

void Flow::NodeToFlow::GroupWriter::convert() {
  if (converted()) return;
  const std::size_t size = source_.size();
  Lot::Allocator& arena = network_->lotAllocator();
  arena.ensure(size);
  block_ = reinterpret_cast<Entry*>(arena.take(size));
  // Every position starts unwritten, so that finalise never takes arena
  // words for entries.
  for (std::size_t i = 0; i < size; ++i) block_[i] = Entry{nullptr, {nullptr}};
  ring_.forEach([this](Flow* flow) {
    Lot slices = flow->items();
    // Emptied before entries are added, because addEntry takes a null begin as the start of a new
    // list.
    flow->items() = Lot{};
    addEntries(*flow, slices.begin, slices.end);
  });
}

namespace {

// Entries reached from a flow of the ring are tagged in the low bit of
// their source pointer (items are aligned, so it is free).
Lot::Item* tagged(Lot::Item* item) { return reinterpret_cast<Lot::Item*>(reinterpret_cast<uintptr_t>(item) | 1); }
bool isTagged(const Lot::Item* item) { return (reinterpret_cast<uintptr_t>(item) & 1) != 0; }
Lot::Item* untagged(Lot::Item* item) { return reinterpret_cast<Lot::Item*>(reinterpret_cast<uintptr_t>(item) & ~uintptr_t{1}); }

}  // namespace

std::size_t Flow::NodeToFlow::GroupWriter::number() {
  std::size_t next = 0;
  ring_.forEach([this, &next](Flow* flow) {
    const std::size_t first = next;
    for (Entry* entry = reinterpret_cast<Entry*>(flow->items().begin); entry != nullptr;) {
      // Saved first, since number shares its storage with next.
      Entry* following = entry->next;
      entry->number = next++;
      entry->source = tagged(entry->source);
      entry = following;
    }
    flow->items() = first == next ? Lot{} : Lot{reinterpret_cast<Lot::Item*>(block_) + first,
                                                reinterpret_cast<Lot::Item*>(block_) + next};
  });
  const std::size_t written = next;
  // The rest were never written, or written to a flow that left the ring
  // since (it went while the node waited): parked after the written ones.
  for (std::size_t i = 0; i < source_.size(); ++i) {
    // The tag is tested rather than a null source, because an entry whose flow left the ring still
    // has its source. All numbers together cover 0 to size - 1 once each, which the swapping in
    // permute needs in order to end.
    if (!isTagged(block_[i].source)) block_[i].number = next++;
  }
  return written;
}

void Flow::NodeToFlow::GroupWriter::permute(std::size_t written) {
  auto* items = reinterpret_cast<Lot::Item*>(block_);
  // If flow A was written items 0 and 2 and flow B items 1 and 3, the entries carry numbers 0, 2,
  // 1, 3; one swap at position 1 gives the order 0, 2, 1, 3 of items. Positions up to i are
  // settled and no later swap reaches them, so the entry there can be overwritten by its item.
  for (std::size_t i = 0; i < source_.size(); ++i) {
    while (block_[i].number != i) std::swap(block_[i], block_[block_[i].number]);
    if (i < written) items[i] = *untagged(block_[i].source);
  }
}

void Flow::NodeToFlow::GroupWriter::finalise() {
  if (converted()) {
    permute(number());
    // Marks the writer as unconverted, so a second finalise, such as the destructor's, does not
    // number the block again.
    block_ = nullptr;
  }
  while (!ring_.empty()) {
    Flow* flow = ring_.front();
    // Must leave the ring before joining the network's list; this is also what ends the loop.
    flow->unlink();
    network_->flowsWithItems().pushBack(*flow);
    flow->activateReaders(*network_);
  }
}

}  // namespace com::veloq::zavuvivivu::esq
