// testsupport::RecordingNode<K>, RecordingNodes, FailingAt<K> and
// BuiltNodeRecord: node classes for the network builder's tests
// (esq::create::NetworkBuilder<Nodes>), standing in for the operator nodes
// with the same shape, ordinals and registration, and recording what was
// built and deleted.
//
//   BuiltNodeRecord record;                                   // current while it lives
//   NetworkBuilder<RecordingNodes>::populate(definition);
//   definition.createFactory(query);
//   // record.built: kind names, node indices, ordinals, in build order
//
// A RecordingNode of kind K is built like an operator node of that kind: it
// links itself to the record's flows, takes a reference to the owner and
// its ordinals (esq::ordinalsTaken), notes the node index the factory is
// about to register it under, and passes every item it reads on to its
// output. FailingAt<F> builds RecordingNodes except for kind F, whose node
// throws std::runtime_error "test node F refused" once it is linked, as a
// constructor failing half way does; RefusingEarlyAt<F> likewise, F's node
// throwing "test node F refused before linking" before it links to
// anything. Nodes belong to their flows (each goes with its output flow) as
// the operator nodes do.
//
// Thread safety: none; one record at a time, on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_BUILDERTESTNODES_H
#define VQENGINE_TESTSUPPORT_BUILDERTESTNODES_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "streams/network/FlowWriter.h"
#include "streams/network/NodeKind.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/OperatorNode.h"

namespace com::veloq::zavuvivivu::testsupport {

// One node a RecordingNode noted at its construction.
struct BuiltNode {
  std::string kind;
  uint64_t index = 0;
  uint64_t ordinal = 0;
  // The query input whose chain built it (null outside input chains).
  const esq::StreamQueryDefinition::Input* input = nullptr;
  esq::Owner* owner = nullptr;
};

class BuiltNodeRecord {
 public:
  BuiltNodeRecord();
  ~BuiltNodeRecord();
  BuiltNodeRecord(const BuiltNodeRecord&) = delete;
  BuiltNodeRecord& operator=(const BuiltNodeRecord&) = delete;

  // The record that lives (null when none does).
  static BuiltNodeRecord* current() { return current_; }

  // The kinds of built, in order.
  std::vector<std::string> kinds() const;

  std::vector<BuiltNode> built;
  // The kinds of the nodes destroyed, in order.
  std::vector<std::string> deleted;
  // How many recording nodes are alive.
  long alive = 0;

 private:
  static BuiltNodeRecord* current_;
  BuiltNodeRecord* previous_;
};

template <esq::Node::Kind K>
class RecordingNode : public esq::NodeOfKind<RecordingNode<K>, K> {
  using Base = esq::NodeOfKind<RecordingNode<K>, K>;

 public:
  template <class Record>
  explicit RecordingNode(const Record& record) : Base(record) {
    *record.nodeOrdinal += esq::ordinalsTaken(K) - 1;
    if (BuiltNodeRecord* r = BuiltNodeRecord::current()) {
      const esq::StreamQueryDefinition::Input* input = nullptr;
      if constexpr (std::is_same_v<Record, esq::create::spec::Input>) input = record.input;
      r->built.push_back({esq::kNodeKinds[K].name, *record.nodeIndex, this->ordinal(), input, record.owner->get()});
      ++r->alive;
    }
  }
  ~RecordingNode() override {
    if (BuiltNodeRecord* r = BuiltNodeRecord::current()) {
      r->deleted.emplace_back(esq::kNodeKinds[K].name);
      --r->alive;
    }
  }

  // A recovered item has no column of this node's to read.
  using Base::applyVisitorImpl;
  void applyVisitorImpl(esq::RecoverInterest& /*visitor*/) {}

  // Passes the items of its input (both inputs for a join) on.
  Result<void> run(MThread& /*instance*/, esq::Network& network) override {
    esq::Flow::NodeToFlow::Writer out(this->output(), network);
    if constexpr (esq::kNodeKinds[K].shape == esq::NodeKind::kTwoInOneOut) {
      forward(this->input0(), out);
      forward(this->input1(), out);
    } else {
      forward(this->input(), out);
    }
    return {};
  }

 private:
  static void forward(esq::Flow::FlowToNode& in, esq::Flow::NodeToFlow::Writer& out) {
    if (esq::Flow* flow = in.flow()) out.append(flow->items().begin, flow->items().end);
  }
};

template <esq::Node::Kind K>
class RefusingNode : public RecordingNode<K> {
 public:
  template <class Record>
  explicit RefusingNode(const Record& record) : RecordingNode<K>(record) {
    throw std::runtime_error(std::string("test node ") + esq::kNodeKinds[K].name + " refused");
  }
};

struct RecordingNodes {
  template <esq::Node::Kind K>
  using Of = RecordingNode<K>;
};

template <esq::Node::Kind F>
struct FailingAt {
  template <esq::Node::Kind K>
  using Of = std::conditional_t<K == F, RefusingNode<K>, RecordingNode<K>>;
};

// A node of kind K that refuses from its record, before it takes an
// ordinal, a reference to the owner or an end on a flow.
template <esq::Node::Kind K>
class EarlyRefusingNode : public esq::NodeOfKind<EarlyRefusingNode<K>, K> {
  using Base = esq::NodeOfKind<EarlyRefusingNode<K>, K>;

 public:
  template <class Record>
  explicit EarlyRefusingNode(const Record& record) : Base(refuse(record)) {}

  Result<void> run(MThread& /*instance*/, esq::Network& /*network*/) override { refuse(*this); }
  using Base::applyVisitorImpl;
  void applyVisitorImpl(esq::RecoverInterest& /*visitor*/) { refuse(*this); }

 private:
  template <class T>
  [[noreturn]] static const T& refuse(const T& /*unused*/) {
    throw std::runtime_error(std::string("test node ") + esq::kNodeKinds[K].name + " refused before linking");
  }
};

template <esq::Node::Kind F>
struct RefusingEarlyAt {
  template <esq::Node::Kind K>
  using Of = std::conditional_t<K == F, EarlyRefusingNode<K>, RecordingNode<K>>;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
