// esq::Unique: the with-unique clause of one query input. Of the items that
// passed it and are still live, at most one per key value exists at any
// time: a newer item with the key of a live one expires the older at once
// (the nodes downstream that hold it are told), and within one lot only
// the last item of each key goes on. When a passed item leaves its window
// upstream, its key is free again.
//
//   auto* unique = new Unique(record);   // spec::Input with uniqueKeyAction
//   // run: drop the keys whose items left, take in the lot, write the
//   // items whose key was seen last, in the order of each key's last
//   // occurrence
//
// Items go on unchanged (same value, same expiry record). An item without
// an expiry (behind an unbounded window) cannot leave, so it holds no key:
// it passes on in its place and takes no entry. A key evaluation that
// suspends suspends the run; the items after it wait and are taken in the
// order they came. A run that ends by an exception forgets the keys it had
// not yet written, so between runs every entry is a live item whose
// interest hangs on that item's expiry.
//
// Inside a partition's sub-network (the input has a partition key), a
// Unique left with no key at the end of a run queues itself for deletion,
// which ends the partition; outside a partition it stays when empty.
//
// Persistence: the node writes no row of its own. Its interest adds the
// key to the row of each item it holds (the "+uKey" cell of the input's
// window table; after the owner's cells when the input has no retain
// window, which writes those itself), and the recovery of such a row
// reads the key back and holds the recovered item under it, so a new item
// of the same key expires it as if no restart had happened.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_UNIQUE_H
#define VQENGINE_STREAMS_UNIQUE_H

#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

#include <boost/variant.hpp>

#include "streams/network/ItemState.h"
#include "streams/network/Lot.h"
#include "streams/network/NodeKind.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/NodeState.h"
#include "streams/network/StreamAction.h"
#include "streams/keys/ZavuvivivuValueMap.h"

namespace com::veloq::zavuvivivu::esq {

namespace UniqueDetails {

struct Interest;

// The key's item has passed and is live; interest hangs on expiry.
struct Record {
  Expiry* expiry;
  Interest* interest;
};

// The key's newest item of the current run, waiting to be written;
// position: its place in the run's pending list (an entry whose place
// moved on was superseded there).
struct Pending {
  const Lot::Item* item;
  Interest* interest;
  uint64_t position;
};

using Entry = boost::variant<Record, Pending>;
using Records = ZavuvivivuValueMap<Entry>;

// The node's interest on an item's expiry: entry is the key's map entry,
// or the map's end when the key no longer belongs to this item.
struct Interest : Expiry::Interest {
  Records::iterator entry;
};

}  // namespace UniqueDetails

class Unique : public NodeOfKind<Unique, Node::kUnique, UniqueDetails::Interest> {
 public:
  using Records = UniqueDetails::Records;

  // One place of the run's pending list: a key's entry, or (entry at the
  // map's end) an item without an expiry, which passes as it is.
  struct Slot {
    Records::iterator entry;
    const Lot::Item* item;
  };
  using variant_list_t = std::vector<Slot>;

  // The key action: the input's uniqueKeyAction, run on the record's
  // parameter storage; its result type is the key type.
  explicit Unique(const create::spec::Input& record);
  ~Unique() override;

  Result<void> run(MThread& instance, Network& network) override;
  // Evaluates the key of item (now, or in the continuation returned).
  Result<void> processItem(MThread& instance, Network& network, const Lot::Item* item);
  // Makes item the key's newest of the run, expiring a live older one.
  void processKey(Network& network, MThread& instance, ZavuvivivuValue key, const Lot::Item* item);
  // Writes the run's items and ends the run.
  void processPending(Network& network);
  // Takes the expired interests: each frees its key.
  void handleExpiries();

  // The records under the object walks: each key, and a live item's
  // expiry (Mark: its copy) or a pending item's interest (Mark: its copy,
  // which only this entry reaches).
  struct RecordsWalk {
    template <class Visitor>
    void walk(Unique& node, Visitor& visitor) const {
      node.visitEntries(visitor);
    }
  };
  // What the walks reach (NodeState.h, ItemState.h): the key action's
  // storage, then the records; the key cell the interest adds to the row
  // of an item it holds, "+uKey" (after the owner's cells for a child
  // when no retain window writes them), and each interest's record in the
  // memory estimate.
  static constexpr auto walkedState() {
    return std::make_tuple(
        nodestate::walked(&Unique::keyAction_), RecordsWalk{},
        nodestate::interestCells(kInterestColumns, &Unique::interestCells, &Unique::recoveredItem)
            .ownerCellsFirst(&Unique::writesOwnerCells),
        nodestate::interestRecords<Unique>());
  }

  // The usual walks; the memory estimate adds the node and its records.
  using NodeOfKind::applyVisitorImpl;
  void applyVisitorImpl(visitors::EstimateSizeCount& visitor);

  Expiry::Interest* copyAndMarkInterestImpl(UniqueDetails::Interest* interest, visitors::Mark<>& mark);

  Records& records() { return records_; }
  bool partitioned() const { return partitioned_; }
  const StreamAction& keyAction() const { return keyAction_; }

 private:
  static constexpr nodestate::ItemColumn kInterestColumns[] = {{"+uKey", nodestate::Column::kUniqueKey}};

  // The key of the interest's item (none once the key is no longer its).
  bool interestCells(UniqueDetails::Interest& interest, std::array<ZavuvivivuValue, 1>& cells);
  // Whether the interest writes the owner's cells of an item's row: no
  // retain window before it does.
  bool writesOwnerCells() const;
  // A recovered item, held again under its key (the later row of two with
  // one key holds it).
  void recoveredItem(const std::array<ZavuvivivuValue, 1>& cells, RecoverInterest& visitor);
  // The items of the lot from item on, stopping at a suspended key.
  Result<void> runFrom(MThread& instance, Network& network, const Lot::Item* item, const Lot::Item* end);
  // Expires the live older item of a key whose newer item arrived.
  void expire(Network& network, MThread& instance, UniqueDetails::Record& record);
  // Forgets the keys of a run that did not finish.
  void abandonPending();
  // Points the entry of from (when it is from's) at to.
  void relink(UniqueDetails::Interest* from, UniqueDetails::Interest* to);
  UniqueDetails::Interest* makeInterest(MThread& instance);
  template <class Visitor>
  void visitEntries(Visitor& visitor);

  StreamAction keyAction_;
  Records records_;
  bool partitioned_;
  const StreamQueryDefinition::Input* input_;
  variant_list_t pending_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
