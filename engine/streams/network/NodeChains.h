// esq::create chains: the function objects a query's node network is built
// by. A chain takes a construction record (NodeSpec.h), builds its nodes
// between the record's flows and returns the entry (the reader end of its
// first node) through which the query object connects its input stream:
//
//   InputChain window = Factory<spec::Input, TimedWindow>();
//   InputChain both = Compose<spec::Input, spec::Input, Unique, Entry>{share(window)};
//   Entry entry = both(record);   // record.in -> TimedWindow -> Unique -> record.out
//
// Factory builds one node of class N from the record. Compose runs the chain
// it holds (next) into a new intermediate flow, then builds N reading that
// flow and writing the record's output, so every node is built after all
// nodes upstream of it and takes a smaller ordinal and node index than
// those behind it. ComposeJoin runs the left input chain, then the right,
// each into an intermediate flow, then the join node J reading both;
// ComposeNoJoin adapts an input chain to an unjoined query's output chain.
// Both take the definition's inputs from the record's owner (its query's
// definition) when they run: a chain keeps no address of a definition or
// input, since the owning type's table of definitions moves them when it
// grows.
//
// Building one node: N's constructor takes its owner reference, ordinal(s)
// and flow ends from the record (NodeKind.h); then the node is registered
// with the owner (setNode) under the next value of *record.nodeIndex.
//
// Failure: when a node's constructor (or its registration) throws, nothing
// the chain built so far stays behind. Every intermediate flow is held by a
// reader end of the chain's own (IntermediateFlow) until the chain is
// built; when an exception passes, letting go of it deletes the flow, and
// with it (a node deletes itself when its output flow goes, which deletes
// the flow it read in turn) every node built upstream of it, last built
// first, before the exception goes on. A registered node's slot in a
// persistent query's table is then stale; the query object is released by
// its creator on the same way out.
//
// Thread safety: chains are built once at registration and then only
// called; a call touches only the record's monitor instance's network.
#ifndef VQENGINE_STREAMS_NODECHAINS_H
#define VQENGINE_STREAMS_NODECHAINS_H

#include <boost/function.hpp>
#include <memory>
#include <type_traits>
#include <utility>

#include "streams/network/Flow.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/Query.h"
#include "definitions/StreamQueryDefinition.h"

namespace com::veloq::zavuvivivu::esq::create {

using Entry = Flow::FlowToNode*;
// The entries of a joined query's left and right input chains.
using Entries = std::pair<Entry, Entry>;

using InputChain = boost::function<Entry(const spec::Input&)>;
using OutputChain = boost::function<Entry(const spec::OneInOneOut&)>;
using JoinChain = boost::function<Entries(const spec::TwoInOneOut&)>;

// A built chain that later steps and factories hold: chains never change
// once built, so the steps over one share it instead of copying it (a copy
// of a chain of n steps would copy every step below it).
template <class Chain>
using Shared = std::shared_ptr<const Chain>;
template <class Chain>
Shared<Chain> share(Chain chain) {
  return std::make_shared<const Chain>(std::move(chain));
}

// A reader end of the builder's own on a flow (none for null), held while
// a query is built.
class FlowHold : public Flow::FlowToNode {
 public:
  explicit FlowHold(Flow* flow) {
    if (flow != nullptr) attach(*flow);
  }
  FlowHold(const FlowHold&) = delete;
  FlowHold& operator=(const FlowHold&) = delete;

  // The query's nodes are what walks and activations reach.
  void visitViaUpstream(visitors::Mark<>& /*visitor*/) override {}
  void visitViaUpstream(visitors::SetIndexRecursively& /*visitor*/) override {}
  void visitViaUpstream(visitors::EstimateSizeCount& /*visitor*/) override {}
  void visitViaUpstream(StreamListenerCounter& /*visitor*/) override {}
  void visitViaUpstream(visitors::ObjectRecovery& /*visitor*/) override {}
  void visitViaUpstream(ToStringAll& /*visitor*/) override {}
  void visitViaUpstream(RecoverInterest& /*visitor*/) override {}
  void visitViaUpstream(visitors::ReachesViaAny& /*visitor*/) override {}
  void activate(Network& /*network*/) override {}
};

// A new flow of a monitor instance between two steps of a chain, held until
// the hold goes: then the flow is deleted unless a node reads it (see
// Failure above).
class IntermediateFlow : public FlowHold {
 public:
  explicit IntermediateFlow(MThread& instance) : FlowHold(Flow::make(instance, nullptr)) {}
};

// The definition of the query that record's owner is or belongs to.
template <class Record>
const StreamQueryDefinition& definitionOf(const Record& record) {
  return *(*record.owner)->query().definition();
}

// Builds node class N from record and registers it with record's owner;
// a registration that throws deletes the node first.
template <class N, class Record>
N* build(const Record& record) {
  N* node = new N(record);
  try {
    (*record.owner)->setNode((*record.nodeIndex)++, node);
  } catch (...) {
    delete node;
    throw;
  }
  return node;
}

// The record of a node behind an intermediate flow in: record's own kind for
// one-input records, a one-input record for a join's output part.
template <class Record>
Record behind(Record record, Flow* in) {
  record.in = in;
  return record;
}
inline spec::OneInOneOut behind(const spec::TwoInOneOut& record, Flow* in) {
  return {record.thread, record.owner, record.nodeIndex, record.nodeOrdinal, record.params, in, record.out};
}

// The first node of a chain: N over record's flows.
template <class S, class N>
struct Factory {
  Entry operator()(const S& record) const { return &build<N>(record)->input(); }
};

// next, then N behind it (S2: N's record); returns what next returned.
template <class S, class S2, class N, class R>
struct Compose {
  static_assert(std::is_same_v<S2, decltype(behind(std::declval<S>(), nullptr))>, "N's record is S's node record");

  R operator()(const S& record) const {
    IntermediateFlow between(*record.thread);
    S upstream = record;
    upstream.out = between.flow();
    R entries = (*next)(upstream);
    build<N>(behind(record, between.flow()));
    return entries;
  }

  Shared<boost::function<R(const S&)>> next;
};

// The left and the right input chain, then the join node J over them.
template <class J>
struct ComposeJoin {
  Entries operator()(const spec::TwoInOneOut& record) const {
    const StreamQueryDefinition& definition = definitionOf(record);
    IntermediateFlow leftOut(*record.thread);
    IntermediateFlow rightOut(*record.thread);
    const Entry l = (*left)(inputRecord(record, record.left, leftOut.flow(), definition.inputs[0]));
    const Entry r = (*right)(inputRecord(record, record.right, rightOut.flow(), definition.inputs[1]));
    build<J>(spec::TwoInOneOut{record.thread, record.owner, record.nodeIndex, record.nodeOrdinal, record.params,
                               leftOut.flow(), rightOut.flow(), record.out});
    return {l, r};
  }

  static spec::Input inputRecord(const spec::TwoInOneOut& record, Flow* in, Flow* out,
                                 const StreamQueryDefinition::Input& input) {
    return {{record.thread, record.owner, record.nodeIndex, record.nodeOrdinal, record.params, in, out}, &input};
  }

  Shared<InputChain> left;
  Shared<InputChain> right;
};

// An unjoined query's output chain from its only input's chain.
struct ComposeNoJoin {
  Entry operator()(const spec::OneInOneOut& record) const {
    return (*input)({record, &definitionOf(record).inputs[0]});
  }

  Shared<InputChain> input;
};

}  // namespace com::veloq::zavuvivivu::esq::create

#endif
