// esq::Flow::NodeToFlow::GroupWriter: one episode of a partition or group
// node handing the items of its input lot out to the flows of its groups.
//
//   Flow::NodeToFlow::GroupWriter out(input, network);
//   for (Lot::Item* item = input.begin; item != input.end; ++item)
//     out.write(groupEnd(*item), item);
//   out.finalise();   // also done by the destructor, on every exit
//
// While each group receives a run of consecutive input items, its lot is a
// slice of the input lot and nothing is copied. The first write that breaks
// that pattern converts the writer: a block of as many items as the input
// is taken from the arena, every item written so far gets an entry at its
// own offset in the block, linked into its group's entry list, and so does
// every later item. finalise then permutes the block in place so that each
// group's items are contiguous, in the order written, and replaces the
// entries by copies of the items. Entries of items that were never written
// (an exception cut the node's run short) are parked after the written
// ones and never read, and so are those of a group flow that went before
// finalise (while the node waited). Finally every flow written leaves the
// writer's ring, joins the network's flows with items and has its readers
// activated.
//
// Each input item is written to at most one group, and the group flows get
// no items from elsewhere in the same pass. A writer can be moved (it
// travels in continuations while its node waits); the moved-from writer is
// empty.
//
// Thread safety: none; used during a pass of one monitor instance.
#ifndef VQENGINE_STREAMS_FLOWGROUPWRITER_H
#define VQENGINE_STREAMS_FLOWGROUPWRITER_H

#include "streams/network/Flow.h"
#include "streams/network/Link.h"
#include "streams/network/Lot.h"

namespace com::veloq::zavuvivivu::esq {

class Flow::NodeToFlow::GroupWriter {
 public:
  GroupWriter(Lot source, Network& network);
  GroupWriter(GroupWriter&& other) noexcept;
  GroupWriter& operator=(GroupWriter&&) = delete;
  GroupWriter(const GroupWriter&) = delete;
  GroupWriter& operator=(const GroupWriter&) = delete;
  ~GroupWriter() { finalise(); }

  // Writes item (one of the source lot's) to the flow of end.
  void write(NodeToFlow& end, Lot::Item* item) {
    Flow* flow = end.flow();
    if (converted() && flow != nullptr && flow->isLinked()) {
      addEntry(*flow, item);  // the common case of interleaved groups
      return;
    }
    write(end, item, item + 1);
  }
  // Writes the source items [begin, end) to the flow of to.
  void write(NodeToFlow& to, Lot::Item* begin, Lot::Item* end);
  // Turns the slices handed out so far into entries of a block (see above).
  void convert();
  // Gives every flow written its lot and activates its readers; the writer
  // is empty afterwards.
  void finalise();

  bool converted() const { return block_ != nullptr; }

 private:
  // One position of the converted block, in the place of an item until
  // finalise: the source item (null: not written) and the next entry of
  // the same flow, or the entry's final position once numbered. While
  // converted, a flow's lot holds its entry list: begin the head, end the
  // link field of the last entry (where the next one is linked).
  struct Entry {
    Lot::Item* source;
    union {
      Entry* next;
      std::size_t number;
    };
  };
  static_assert(sizeof(Entry) == sizeof(Lot::Item), "an entry takes an item's place");

  void addEntries(Flow& flow, Lot::Item* begin, Lot::Item* end);
  void addEntry(Flow& flow, Lot::Item* item) {
    Entry* entry = entryAt(item);
    entry->source = item;
    entry->next = nullptr;
    Lot& list = flow.items();
    if (list.begin == nullptr) {
      list.begin = reinterpret_cast<Lot::Item*>(entry);
    } else {
      *reinterpret_cast<Entry**>(list.end) = entry;
    }
    list.end = reinterpret_cast<Lot::Item*>(&entry->next);
  }
  Entry* entryAt(const Lot::Item* item) const { return block_ + (item - source_.begin); }
  // Numbers every entry with its final position: the written ones flow by
  // flow (giving each flow its lot), then the unwritten ones.
  std::size_t number();
  void permute(std::size_t written);

  LinkList<Flow> ring_;
  Lot source_;
  Entry* block_ = nullptr;
  Network* network_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
