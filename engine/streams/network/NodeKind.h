// esq::NodeKind: the table of node kinds (the numbers getTypeDiscriminant
// answers) with each kind's shape and how it takes part in the recovery of
// an item of its query, and NodeOfKind, the frame an operator class takes
// them from, so that no class restates them:
//
//   class Where : public NodeOfKind<Where, Node::kWhere> { ... };
//   // a OneInOneOut node answering kWhere, passing recovered items on
//   // without a part of its own
//
// A kind's estimate: the name the memory estimate counts a node's own
// memory under, followed by " - <file>:<line>" of its query (null: the
// node adds none of its own). A kind's flags: itemRecovery, the node reads its columns of a recovered
// item and hangs its interest on the item's expiry; forwardRecovery, the
// item then goes on to the nodes downstream. A recovered item thus stops
// at the first node whose kind does not forward it (an aggregate
// projection, a group, ...), after that node's own part.
//
// Thread safety: constants.
#ifndef VQENGINE_STREAMS_NODEKIND_H
#define VQENGINE_STREAMS_NODEKIND_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "streams/network/Expiry.h"
#include "streams/network/NodeScaffold.h"
#include "streams/network/NoneInOneOut.h"
#include "streams/network/OneInOneOut.h"
#include "streams/network/Query.h"
#include "streams/network/TwoInOneOutNode.h"

namespace com::veloq::zavuvivivu::esq {

struct NodeKind {
  // The connectors of a kind: one input, two (left and right), none (a
  // source); the listener shapes are those of the listener element.
  enum Shape { kOneInOneOut, kTwoInOneOut, kNoneInOneOut, kListenerOneIn, kListenerNoneIn };

  Node::Kind kind;
  const char* name;
  Shape shape;
  const char* estimate;
  bool itemRecovery;
  bool forwardRecovery;
};

// Indexed by kind.
inline constexpr NodeKind kNodeKinds[] = {
    {Node::kPartition, "Partition", NodeKind::kOneInOneOut, "partition", true, false},
    {Node::kSimpleProjection, "SimpleProjection", NodeKind::kOneInOneOut, nullptr, false, true},
    {Node::kAggregateProjection, "AggregateProjection", NodeKind::kOneInOneOut, "aggregate", true, false},
    {Node::kListenerPerItem, "MScriptElement::PerItem", NodeKind::kListenerOneIn, "Stream Listener", false, false},
    {Node::kListenerPerLot, "MScriptElement::PerLot", NodeKind::kListenerNoneIn, "Stream Listener", false, false},
    {Node::kEveryN, "EveryN", NodeKind::kOneInOneOut, nullptr, true, false},
    {Node::kUnboundedWindow, "UnboundedWindow", NodeKind::kOneInOneOut, nullptr, false, false},
    {Node::kImmediateWindow, "ImmediateWindow", NodeKind::kOneInOneOut, "Stream Query", true, true},
    {Node::kRetainWindow, "RetainWindow", NodeKind::kOneInOneOut, "retain", true, true},
    {Node::kQualifiedRetainWindow, "QualifiedRetainWindow", NodeKind::kOneInOneOut, "retain", true, true},
    {Node::kTimedWindow, "TimedWindow", NodeKind::kOneInOneOut, "within", true, true},
    {Node::kTimedEveryWindow, "TimedEveryWindow", NodeKind::kOneInOneOut, "Stream Query", true, false},
    {Node::kCrossJoin, "Cross::Join", NodeKind::kTwoInOneOut, "Cross Join", true, true},
    {Node::kEquiJoin, "Equi::Join", NodeKind::kTwoInOneOut, "Equi Join", true, true},
    {Node::kWhere, "Where", NodeKind::kOneInOneOut, nullptr, false, true},
    {Node::kUnique, "Unique", NodeKind::kOneInOneOut, "unique", true, true},
    {Node::kRStream, "RStream", NodeKind::kOneInOneOut, nullptr, true, false},
    {Node::kStreamEventExpression, "StreamEventExpression", NodeKind::kNoneInOneOut, nullptr, false, false},
    {Node::kGroup, "Group", NodeKind::kOneInOneOut, "group", true, false},
    {Node::kJoiner, "Joiner", NodeKind::kOneInOneOut, "Joiner", true, false},
};
inline constexpr std::size_t kNodeKindCount = sizeof(kNodeKinds) / sizeof(kNodeKinds[0]);

constexpr bool kindsInOrder() {
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    if (kNodeKinds[i].kind != i) return false;
  }
  return true;
}
static_assert(kindsInOrder(), "the node-kind table is indexed by kind");

// How many ordinals a node of a kind takes from its record's counter: its
// own, and a Partition three more and a Group one for the nodes of the
// sub-networks they open (a partition's EveryN, retain window and Unique; a
// group's projection), which thus run after them and before the next node.
constexpr uint64_t ordinalsTaken(Node::Kind kind) {
  return kind == Node::kPartition ? 4 : kind == Node::kGroup ? 2 : 1;
}

// The connector base of an operator kind (the listener kinds are built on
// the listener element instead).
template <Node::Kind K>
using NodeKindBase = std::conditional_t<
    kNodeKinds[K].shape == NodeKind::kTwoInOneOut, TwoInOneOutNode,
    std::conditional_t<kNodeKinds[K].shape == NodeKind::kNoneInOneOut, NoneInOneOut, OneInOneOut>>;

// The frame of a node class of kind K: the scaffold over the kind's base
// with the kind's recovery flags, answering K. InterestT: the record the
// class hangs on items' expiries (none by default).
template <class Impl, Node::Kind K, class InterestT = Expiry::Interest::Dummy>
class NodeOfKind : public NodeScaffold<Impl, NodeKindBase<K>, InterestT, kNodeKinds[K].itemRecovery,
                                       kNodeKinds[K].forwardRecovery> {
  static_assert(kNodeKinds[K].shape != NodeKind::kListenerOneIn && kNodeKinds[K].shape != NodeKind::kListenerNoneIn,
                "listener kinds are built on the listener element");
  using Scaffold =
      NodeScaffold<Impl, NodeKindBase<K>, InterestT, kNodeKinds[K].itemRecovery, kNodeKinds[K].forwardRecovery>;

 public:
  static constexpr Node::Kind kKind = K;
  using Scaffold::Scaffold;

  unsigned getTypeDiscriminant() const override { return K; }

  // The entry of the memory estimate the node's own memory goes under:
  // its kind's estimate and its query's place.
  std::string estimateName() const {
    static_assert(kNodeKinds[K].estimate != nullptr, "the kind adds no memory of its own");
    return std::string(kNodeKinds[K].estimate) + " - " + placeOf(this->owner());
  }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
