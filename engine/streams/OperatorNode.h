// esq::OperatorNode<K>: the class of operator node kind K that the network
// builder composes its chains of (NetworkBuilder.h), and UnavailableNode<K>,
// the class of a kind this engine does not build yet.
//
//   using Where = OperatorNode<Node::kWhere>::type;
//   new Where(record);   // UnavailableNode: throws, nothing taken or linked
//
// A kind whose node class exists specialises OperatorNode with it (below). A query that needs
// another kind fails to build: constructing
// UnavailableNode<K> from its record throws ZavuvivivuException "Stream query
// node <kind name> is not available in this engine"
// ("OtherInternalException") before it takes an ordinal, a reference to the
// owner or an end on a flow.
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

// Throws the refusal of UnavailableNode for the kind named kind.
[[noreturn]] void throwUnavailableNode(const char* kind);

template <Node::Kind K>
class UnavailableNode : public NodeOfKind<UnavailableNode<K>, K> {
  using Base = NodeOfKind<UnavailableNode<K>, K>;

 public:
  // record: the builder's record for the kind's shape (NodeSpec.h).
  template <class Record>
  explicit UnavailableNode(const Record& record) : Base(refuse(record)) {}

  Result<void> run(MThread& /*instance*/, Network& /*network*/) override { refuse(*this); }
  using Base::applyVisitorImpl;
  void applyVisitorImpl(RecoverInterest& /*visitor*/) { refuse(*this); }

 private:
  template <class T>
  [[noreturn]] static const T& refuse(const T& /*unused*/) {
    throwUnavailableNode(kNodeKinds[K].name);
  }
};

template <Node::Kind K>
struct OperatorNode {
  using type = UnavailableNode<K>;
};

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
