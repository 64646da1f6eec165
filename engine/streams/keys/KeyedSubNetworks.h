// esq::KeyedSubNetworks<Impl, K>: what the partition and group nodes share.
// Each keys the joins of its input lot (one item, or one item per query
// input behind a join) by a clause action and keeps one sub-network per
// distinct key, made on the key's first join, which all write into the
// node's own output flow.
//
//   class Group : public KeyedSubNetworks<Group, Node::kGroup> {
//     void storeJoin(Lot::Item* join);                 // into the key action's slots
//     Owner::Ref makeOwner(MThread&, const Owner::Ref& own, ZavuvivivuValue key);
//     Flow* createSubNetwork(MThread&, Owner::Ref owner, ZavuvivivuValue key);
//     std::shared_ptr<RowTable> rowTable() const;     // the sub-networks' rows
//     std::string itemTableName() const;              // where items carry the key
//     static constexpr const char* kRowKind = "group";
//   };
//
// The run hands every join to its key's sub-network through one group
// writer: consecutive joins of one key stay a slice of the input lot, and
// interleaved ones are gathered and laid out when the writer is
// finalised. The writer is finalised on every exit: at the end, when an
// exception ends the run (what was routed before it still arrives), and
// when the continuation of a suspended key is dropped. A key evaluation
// that suspends holds back the rest of the lot, which follows in order.
//
// The node never deletes a sub-network: one ends when its nodes delete
// themselves, which leaves its entry unconnected; a later join of the key
// reconnects it to a new sub-network, and the next Persist or Mark walk
// erases it. The map keeps the first key object it copied for a key.
//
// Persistence: the node writes no row. Each sub-network of a persistent
// instance is owned by a sub-query (kept in its link), which writes the
// sub-network's row and adds the key to its nodes' item rows. Recovery
// reads the key of each recovered item and passes the item to that key's
// sub-network, then finds the rows of the query's sub-networks and hands
// each to its sub-network's nodes. A key that a damaged store left without
// its object is not compared (the key type's comparison would read through
// it): the row or item is skipped with a warning that names its table.
//
// A new key is logged ("Created new ... for key <key>") to the application
// events log at DEBUG; the key's text is made only when that level is on.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_KEYEDSUBNETWORKS_H
#define VQENGINE_STREAMS_KEYEDSUBNETWORKS_H

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "streams/network/FlowGroupWriter.h"
#include "streams/network/Lot.h"
#include "streams/network/NodeKind.h"
#include "streams/network/NodeState.h"
#include "streams/network/Params.h"
#include "streams/network/StreamAction.h"
#include "definitions/StreamQueryDefinition.h"
#include "streams/keys/ZavuvivivuValueMap.h"

namespace com::veloq::zavuvivivu::persistence {
class StreamsGroupHeader;
template <typename Header>
class Table;
}  // namespace com::veloq::zavuvivivu::persistence

namespace com::veloq::zavuvivivu::esq {

template <class Impl, Node::Kind K>
class KeyedSubNetworks : public NodeOfKind<Impl, K> {
  using Frame = NodeOfKind<Impl, K>;

 public:
  using GroupWriter = Flow::NodeToFlow::GroupWriter;
  using RowTable = persistence::Table<persistence::StreamsGroupHeader>;

  // The link from the node into one sub-network's input flow, and the
  // sub-network's sub-query (persistent instances only). Unconnected once
  // the sub-network went.
  class MapDownstream : public Flow::NodeToFlow {
   public:
    bool connected() const { return flow() != nullptr; }

    Owner::Ref owner;
  };
  using Map = ZavuvivivuValueMap<MapDownstream>;

  // record: the node's construction record; keyAction runs on storage;
  // width: the items of one join.
  template <class Record>
  KeyedSubNetworks(const Record& record, const ZavuvivivuAction* keyAction, Params::Storage* storage,
                   uint64_t width)
      : Frame(record),
        subOrdinal_(reserve(record)),
        keyAction_(keyAction, storage),
        width_(width != 0 ? width : 1),
        map_(StreamQueryDefinition::returnTypeOf(keyAction)) {}
  // Erases every entry (each link leaves its flow, each sub-query goes)
  // before the frame unlinks the node.
  ~KeyedSubNetworks() override { map_.clear(); }

  Result<void> run(MThread& instance, Network& network) override;
  // The key of the join that starts at join (now, or in the continuation
  // returned).
  Result<ZavuvivivuValue> keyOf(MThread& instance, Lot::Item* join);
  // Hands the join that starts at join to key's sub-network, made first
  // when the key has none.
  void route(MThread& instance, GroupWriter& writer, ZavuvivivuValue key, Lot::Item* join);
  // The entry of a recovered key (owned by the instance already), its
  // sub-network made when it has none.
  typename Map::iterator recoverEntry(MThread& instance, ZavuvivivuValue key);

  // The key action and the sub-networks under every walk but Persist and
  // Recover (visitEntries).
  struct SubNetworksWalk {
    static constexpr bool kEveryWalk = true;
    template <class Visitor>
    void walk(KeyedSubNetworks& node, Visitor& visitor) const {
      node.visitEntries(visitor);
    }
  };
  // What the walks reach after the usual visit (NodeState.h).
  static constexpr auto walkedState() { return std::make_tuple(SubNetworksWalk{}); }

  // The usual walks; Mark first erases the entries whose sub-network went,
  // the memory estimate adds the node and its entries.
  using Frame::applyVisitorImpl;
  void applyVisitorImpl(visitors::Mark<>& visitor);
  void applyVisitorImpl(visitors::EstimateSizeCount& visitor);
  // Erases the entries whose sub-network went; writes nothing.
  void applyVisitorImpl(visitors::Persist& /*visitor*/) { eraseDead(); }
  void applyVisitorImpl(visitors::Recover& visitor);
  void applyVisitorImpl(RecoverInterest& visitor);

  uint64_t subOrdinal() const { return subOrdinal_; }
  Map& entries() { return map_; }
  const StreamAction& keyAction() const { return keyAction_; }

 protected:
  Impl& impl() { return static_cast<Impl&>(*this); }

  uint64_t subOrdinal_;
  StreamAction keyAction_;
  uint64_t width_;
  Map map_;

 private:
  // The ordinals of the sub-networks' nodes, right after the node's own.
  template <class Record>
  static uint64_t reserve(const Record& record) {
    const uint64_t first = *record.nodeOrdinal;
    *record.nodeOrdinal += ordinalsTaken(K) - 1;
    return first;
  }
  // The joins of the lot from join on, stopping at a suspended key.
  Result<void> routeFrom(MThread& instance, Network& network, GroupWriter& writer, Lot::Item* join,
                         Lot::Item* end);
  // Gives at's unconnected link a new sub-network (its owner told of the
  // change when mutating).
  void connect(MThread& instance, typename Map::iterator at, bool mutating);
  void eraseDead();
  // The key action's storage (the listener count only marks it, the dump
  // passes it by), then each key (under the object walks) and each
  // sub-network.
  template <class Visitor>
  void visitEntries(Visitor& visitor);
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
