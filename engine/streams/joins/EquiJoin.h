// esq::Equi::Join: the two-input node of a query that joins its inputs on
// equal keys ("on a.k equals b.k"). Each input has a key action; an
// arriving item is paired with exactly those items held from the other
// input whose key is equal to its own (by the key type's comparison), and
// each pair is written as two consecutive items, the input-0 item first,
// for the Joiner behind to bind.
//
//   auto* join = new Equi::Join(record);   // spec::TwoInOneOut, params shared
//   // run: drop the items that left, take in input 0's lot, then input 1's
//
// Output order: input 0's items in lot order, each followed by its partners
// held from input 1 (equal keys in the order they came); then input 1's
// items, each with its partners from input 0, input 0's items of this run
// last. Items of one input never pair; an input-0 and an input-1 item with
// equal keys in the same activation pair once. A key evaluation that
// suspends suspends the run: nothing after it (the rest of the lot, input
// 1) is taken in before it completes, and the order is then as without the
// suspension. A key evaluation or checked comparison that throws leaves
// the run; the items already taken in stay held, their pairs written.
//
// Deletion: at once when the output flow goes; at the end of a run when
// input 1 is gone and nothing is held from it, or input 1 is there while
// input 0 is gone with nothing held from it. With both inputs gone and
// input 1's items still held, the node stays until they have expired.
//
// Persistence: no row of its own. Its interest adds "+value", "+jKey" and
// "+join-order" to the row of each held item; recovery gathers its query's
// items and keys by join order and holds them again in that order.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_EQUIJOIN_H
#define VQENGINE_STREAMS_EQUIJOIN_H

#include <array>
#include <cstdint>
#include <map>
#include <tuple>

#include "streams/joins/JoinSides.h"
#include "streams/network/ItemState.h"
#include "streams/network/Lot.h"
#include "streams/network/NodeKind.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/StreamAction.h"
#include "streams/keys/ZavuvivivuValueMap.h"

namespace com::veloq::zavuvivivu::esq::Equi {

using Held = ZavuvivivuValueMultiMap<Lot::Item>;

// The join's interest on a held item's expiry: which side holds the item,
// and its entry there.
struct JoinInterest : Expiry::Interest {
  bool onSide0 = false;
  Held::iterator position;
};

class Join : public NodeOfKind<Join, Node::kEquiJoin, JoinInterest> {
 public:
  struct Side;

  // One run's view of one input.
  struct Context {
    Join* join;
    MThread* instance;
    Side* other;
    bool onSide0;
    Network* network;

    // Appends the pair of item (from this input) and partner (from the
    // other) to the output, input 0's first.
    void writeOut(const Lot::Item& item, const Lot::Item& partner) const;
  };

  // The items held from one input by key, with the input's key action on
  // the query's parameter storage.
  struct Side {
    Side(const ZavuvivivuAction* keyAction, Params::Storage* storage, ZavuvivivuType* itemType);

    // Takes in the current lot of link: the deletion flag (b, or for a gone
    // input whether this side is empty), or a continuation that yields it.
    Result<bool> process(const Context& context, bool b, Flow::FlowToNode& link);
    // Evaluates the key of item and hands it to processOutput.
    Result<void> processInput(const Context& context, const Lot::Item* item);
    // Holds item under key and writes its pairs.
    void processOutput(const Context& context, ZavuvivivuValue key, const Lot::Item& item);

    // For visitSides: the key action, and of each entry its key. A run of
    // equal keys shares one key value: it is visited once and every entry
    // of the run takes what the walk made of it.
    template <class Visitor>
    auto walkHeld(Visitor& visitor) {
      keyAction.visit(visitor);
      return [this, &visitor, previous = false, before = ZavuvivivuValue{},
              after = ZavuvivivuValue{}](Held::Map::value_type& entry) mutable -> Lot::Item& {
        auto& stored = const_cast<ZavuvivivuValue&>(entry.first.key);
        if (previous && stored.i == before.i) {
          stored = after;
        } else {
          before = stored;
          visitValue(visitor, held.keyType(), stored);
          after = stored;
          previous = true;
        }
        return entry.second;
      };
    }

    StreamAction keyAction;
    ZavuvivivuType* itemType;
    Held held;

   private:
    Result<bool> processFrom(const Context& context, bool b, const Lot::Item* item, const Lot::Item* end);
  };

  // What one recovery gathers for the join, by join order: each input's
  // items and keys.
  struct RecDS {
    std::map<uint64_t, Lot::Item> items[2];
    std::map<uint64_t, ZavuvivivuValue> keys[2];
  };

  explicit Join(const create::spec::TwoInOneOut& record);

  Result<void> run(MThread& instance, Network& network) override;
  // Queues the node for deletion when doomed.
  void seppuku(bool doomed, Network& network);
  // Rebuilds one side from data in join order; the join order after it.
  uint64_t recoverSide(bool onSide0, RecDS& data);

  // What the walks reach (NodeState.h, ItemState.h): both sides' key
  // actions, keys and items; the cells the interest adds to a held item's
  // row, "+value", "+jKey" and "+join-order", and the sides rebuilt from
  // what the recovery of the items gathered.
  static constexpr auto walkedState() {
    return std::make_tuple(nodestate::sides(&Join::side0_, &Join::side1_),
                           nodestate::interestCells(kInterestColumns, &Join::interestCells, &Join::recoveredItem),
                           nodestate::recovered(&Join::rebuild));
  }

  // The usual walks; the memory estimate adds the held entries.
  using NodeOfKind::applyVisitorImpl;
  void applyVisitorImpl(visitors::EstimateSizeCount& visitor);

  Expiry::Interest* copyAndMarkInterestImpl(JoinInterest* interest, visitors::Mark<>& mark);

  Side& side(bool onSide0) { return onSide0 ? side0_ : side1_; }
  uint64_t nextJoinOrder() const { return nextJoinOrder_; }

 private:
  static constexpr nodestate::ItemColumn kInterestColumns[] = {{"+value", nodestate::Column::kItemValue},
                                                               {"+jKey", nodestate::Column::kJoinKey},
                                                               {"+join-order", nodestate::Column::kInteger}};

  Result<void> runInput1(MThread& instance, Network& network, bool r0);
  JoinInterest* makeInterest(MThread& instance, bool onSide0, Held::iterator position);
  // The held item's value, its key and the next join order.
  bool interestCells(JoinInterest& interest, std::array<ZavuvivivuValue, 3>& cells);
  // A recovered item of input 0 or 1 and its key, gathered by join order.
  void recoveredItem(const std::array<ZavuvivivuValue, 3>& cells, RecoverInterest& visitor);
  // Both sides from what the recovery gathered (nothing when null).
  void rebuild(RecDS* data, visitors::Recover& visitor);

  Side side0_;
  Side side1_;
  uint64_t nextJoinOrder_ = 0;
};

}  // namespace com::veloq::zavuvivivu::esq::Equi

#endif
