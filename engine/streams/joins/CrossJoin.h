// esq::Cross::Join: the two-input node of a query that joins its inputs
// without a key (every item of one input with every live item of the
// other). It holds the live items of both inputs and, for each new item,
// writes one pair per item held from the other input: two consecutive
// items, the input-0 item first, each with its own expiry record. The
// Joiner behind it (after a Where, when there is one) turns each pair
// into one joined item.
//
//   auto* join = new Cross::Join(record);   // spec::TwoInOneOut
//   // run: drop the items that left, take in input 0's lot, then input 1's
//
// An input-0 and an input-1 item that arrive in the same activation pair
// once, while input 1 is taken in, because input 0's new items are held
// by then. An item that left its window is dropped before the new input
// is read, so it never pairs again; pairs already written are not
// withdrawn (their joined items expire through the Joiner). With no output
// flow items are still held and expire, and no pair is written.
//
// Deletion: at once when the output flow goes; queued in a run when input
// 0 is gone and nothing is held from it (input 1 is then not read), or
// when input 1 is gone and nothing is held from it.
//
// Persistence: no row of its own. Its interest adds "+value" and
// "+join-order" to the row of each held item; recovery gathers the items
// of its query by join order and rebuilds each side in that order, the
// next join order following the largest read.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_CROSSJOIN_H
#define VQENGINE_STREAMS_CROSSJOIN_H

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <tuple>

#include "streams/joins/JoinSides.h"
#include "streams/network/ItemState.h"
#include "streams/network/Lot.h"
#include "streams/network/NodeKind.h"
#include "streams/network/NodeSpec.h"

namespace com::veloq::zavuvivivu::esq::Cross {

// The join's interest on a held item's expiry: which side holds the item,
// and where.
struct JoinInterest : Expiry::Interest {
  bool onSide0 = false;
  std::list<Lot::Item>::iterator position;
};

class Join : public NodeOfKind<Join, Node::kCrossJoin, JoinInterest> {
 public:
  using list = std::list<Lot::Item>;

  // The items held from one input, oldest first, of that input's item type.
  struct Side {
    ZavuvivivuType* itemType = nullptr;
    list held;

    // For visitSides: nothing besides the items, each entry its item.
    template <class Visitor>
    static auto walkHeld(Visitor& /*visitor*/) {
      return [](Lot::Item& item) -> Lot::Item& { return item; };
    }
  };

  // What one recovery gathers for the join: the items of each input by
  // join order.
  struct RecDS {
    std::map<uint64_t, Lot::Item> items[2];
  };

  explicit Join(const create::spec::TwoInOneOut& record);

  Result<void> run(MThread& instance, Network& network) override;
  // Holds each item of lot on own and writes its pairs with other's items.
  void processInput(Network& network, MThread& instance, Lot& lot, list& own, list& other, bool onSide0,
                    Flow::NodeToFlow::Writer& out);
  // Rebuilds one side from data in join order; the join order after it.
  uint64_t recoverSide(bool onSide0, RecDS& data);

  // What the walks reach (NodeState.h, ItemState.h): both sides' items;
  // the cells the interest adds to a held item's row, "+value" and
  // "+join-order", each interest's record in the memory estimate, and
  // the sides rebuilt from what the recovery of the items gathered.
  static constexpr auto walkedState() {
    return std::make_tuple(nodestate::sides(&Join::side0_, &Join::side1_),
                           nodestate::interestCells(kInterestColumns, &Join::interestCells, &Join::recoveredItem),
                           nodestate::interestRecords<Join>(), nodestate::recovered(&Join::rebuild));
  }

  // The usual walks; the memory estimate adds the held items' list
  // elements and the node.
  using NodeOfKind::applyVisitorImpl;
  void applyVisitorImpl(visitors::EstimateSizeCount& visitor);

  Expiry::Interest* copyAndMarkInterestImpl(JoinInterest* interest, visitors::Mark<>& mark);

  Side& side(bool onSide0) { return onSide0 ? side0_ : side1_; }
  uint64_t nextJoinOrder() const { return nextJoinOrder_; }

 private:
  static constexpr nodestate::ItemColumn kInterestColumns[] = {{"+value", nodestate::Column::kItemValue},
                                                               {"+join-order", nodestate::Column::kInteger}};

  JoinInterest* makeInterest(MThread& instance, bool onSide0, list::iterator position);
  // The held item's value and the next join order.
  bool interestCells(JoinInterest& interest, std::array<ZavuvivivuValue, 2>& cells);
  // A recovered item of input 0 or 1, gathered by its join order.
  void recoveredItem(const std::array<ZavuvivivuValue, 2>& cells, RecoverInterest& visitor);
  // Both sides from what the recovery gathered (nothing when null).
  void rebuild(RecDS* data, visitors::Recover& visitor);

  Side side0_;
  Side side1_;
  uint64_t nextJoinOrder_ = 0;
};

}  // namespace com::veloq::zavuvivivu::esq::Cross

#endif
