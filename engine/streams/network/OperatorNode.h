// esq::OperatorNode<K>: the class of operator node kind K that the network
// builder composes its chains of (NetworkBuilder.h).
//
//   using Where = OperatorNode<Node::kWhere>::type;
//   new Where(record);
//
// Every kind the builder makes specialises OperatorNode with its class
// (below); the primary template has no definition, so a kind without one
// fails to compile rather than to run.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_OPERATORNODE_H
#define VQENGINE_STREAMS_OPERATORNODE_H

#include "streams/projections/AggregateProjection.h"
#include "streams/joins/CrossJoin.h"
#include "streams/joins/EquiJoin.h"
#include "streams/windows/EveryN.h"
#include "streams/keys/Group.h"
#include "streams/windows/ImmediateWindow.h"
#include "streams/joins/Joiner.h"
#include "streams/network/NodeKind.h"
#include "streams/keys/Partition.h"
#include "streams/windows/QualifiedRetainWindow.h"
#include "streams/projections/RStream.h"
#include "streams/windows/RetainWindow.h"
#include "streams/projections/SimpleProjection.h"
#include "streams/windows/TimedEveryWindow.h"
#include "streams/windows/TimedWindow.h"
#include "streams/windows/UnboundedWindow.h"
#include "streams/keys/Unique.h"
#include "streams/projections/Where.h"

namespace com::veloq::zavuvivivu::esq {

template <Node::Kind K>
struct OperatorNode;

template <>
struct OperatorNode<Node::kImmediateWindow> {
  using type = ImmediateWindow;
};
template <>
struct OperatorNode<Node::kUnboundedWindow> {
  using type = UnboundedWindow;
};
template <>
struct OperatorNode<Node::kSimpleProjection> {
  using type = SimpleProjection;
};
template <>
struct OperatorNode<Node::kWhere> {
  using type = Where;
};
template <>
struct OperatorNode<Node::kRStream> {
  using type = RStream;
};
template <>
struct OperatorNode<Node::kRetainWindow> {
  using type = RetainWindow;
};
template <>
struct OperatorNode<Node::kEveryN> {
  using type = EveryN;
};
template <>
struct OperatorNode<Node::kQualifiedRetainWindow> {
  using type = QualifiedRetainWindow;
};
template <>
struct OperatorNode<Node::kTimedWindow> {
  using type = TimedWindow;
};
template <>
struct OperatorNode<Node::kTimedEveryWindow> {
  using type = TimedEveryWindow;
};
template <>
struct OperatorNode<Node::kAggregateProjection> {
  using type = AggregateProjection;
};
template <>
struct OperatorNode<Node::kGroup> {
  using type = Group;
};
template <>
struct OperatorNode<Node::kPartition> {
  using type = Partition;
};
template <>
struct OperatorNode<Node::kUnique> {
  using type = Unique;
};
template <>
struct OperatorNode<Node::kCrossJoin> {
  using type = Cross::Join;
};
template <>
struct OperatorNode<Node::kEquiJoin> {
  using type = Equi::Join;
};
template <>
struct OperatorNode<Node::kJoiner> {
  using type = Joiner;
};

// The node classes the engine's builder makes (NetworkBuilder<OperatorNodes>).
struct OperatorNodes {
  template <Node::Kind K>
  using Of = typename OperatorNode<K>::type;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
