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

#include "streams/AggregateProjection.h"
#include "streams/CrossJoin.h"
#include "streams/EquiJoin.h"
#include "streams/EveryN.h"
#include "streams/Group.h"
#include "streams/ImmediateWindow.h"
#include "streams/Joiner.h"
#include "streams/NodeKind.h"
#include "streams/Partition.h"
#include "streams/QualifiedRetainWindow.h"
#include "streams/RStream.h"
#include "streams/RetainWindow.h"
#include "streams/SimpleProjection.h"
#include "streams/TimedEveryWindow.h"
#include "streams/TimedWindow.h"
#include "streams/UnboundedWindow.h"
#include "streams/Unique.h"
#include "streams/Where.h"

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
