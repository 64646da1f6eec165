// esq::create::NetworkBuilder<Nodes>: turns a stream query definition, once
// at its registration, into the factories it keeps: the create function
// (createFactory), the recovery function (persistData->recover, only when
// the definition has persistence data), the group factory of a grouped
// query (groupFactory) and the partition factory of each partitioned input
// (partitionFactory).
//
//   NetworkBuilder<OperatorNodes>::populate(definition);   // the engine's nodes
//   Flow* out = definition.createFactory(query);            // one instance
//
// Which nodes a query gets, and in which order, is QueryWalk's selection,
// the one the persistence tables are declared by; the builder's visitors
// append each selected kind to the chain under construction (NodeChains.h):
// the first with Factory, each later one with Compose, behind the others.
// Nodes maps each kind to the class built for it (Nodes::Of<K>), so that
// tests can build over node classes of their own.
//
// One input (join kind NoJoin): a NoJoinVisitor walks the input's chain
// (its pre-join InputVisitor), becomes a Visitor<spec::OneInOneOut> over
// ComposeNoJoin of that chain, and walks the output part; the create
// function is createUnjoinedQuery over the result (QueryCreation.h). Two
// inputs: a JoinVisitor walks the left then the right input chain (PreJoin),
// becomes a PostJoin over ComposeJoin of both with Equi::Join (EquiJoin) or
// Cross::Join, and walks the output part; createJoinedQuery. Asking either
// visitor for the state it is not in raises boost::bad_get.
//
// A Partition's sub-network is walked on a fresh InputVisitor of the same
// input and kept as that input's partition factory; a Group's projection on
// a fresh Visitor<spec::OneInOneOut>, kept as the group factory
// (OutputVisitor::handleGrouping). A sub-network without nodes (a
// projection kind beyond Aggregate) gives a factory over an empty chain,
// which raises boost::bad_function_call when called.
//
// Registration refuses a definition without input or with more than two
// before this runs; one without input that reaches it directly gets no
// factory (calling one raises boost::bad_function_call). A joined
// definition without its second input is refused with CompilerException
// "Internal error in code generator" ("OtherInternalException").
//
// No factory keeps the address of the definition or of an input: they take
// them from the records they are called with (NodeChains.h).
//
// Thread safety: populate runs on the registering thread; the factories it
// installs are then called by the threads of the monitor instances.
#ifndef VQENGINE_STREAMS_NETWORKBUILDER_H
#define VQENGINE_STREAMS_NETWORKBUILDER_H

#include <boost/variant.hpp>
#include <type_traits>
#include <utility>

#include "types/CompilerException.h"
#include "streams/definitions/FactoryImpl.h"
#include "streams/network/NodeChains.h"
#include "streams/network/QueryCreation.h"
#include "streams/network/QueryWalk.h"
#include "definitions/StreamQueryDefinition.h"

namespace com::veloq::zavuvivivu::esq::create {

template <class Nodes>
struct NetworkBuilder {
  using Definition = StreamQueryDefinition;
  template <Node::Kind K>
  using NodeOf = typename Nodes::template Of<K>;

  // Appends node class N to chain: its first node, or behind the others.
  template <class S, class N, class R>
  static void append(boost::function<R(const S&)>& chain) {
    if constexpr (!std::is_same_v<S, spec::TwoInOneOut>) {
      if (chain.empty()) {
        chain = Factory<S, N>();
        return;
      }
    }
    using S2 = decltype(behind(std::declval<S>(), nullptr));
    chain = Compose<S, S2, N, R>{share(std::move(chain))};
  }

  // The chain of one query input (or of one of its partitions).
  class InputVisitor {
   public:
    explicit InputVisitor(Definition::Input& input) : input_(&input) {}

    template <Node::Kind K>
    void node() {
      append<spec::Input, NodeOf<K>>(chain);
    }
    InputVisitor partition() const { return InputVisitor(*input_); }
    void partitioned(const InputVisitor& sub) const {
      input_->partitionFactory = Definition::PartitionFactory::of(
          [chain = share(sub.chain)](const spec::Input& record) { impl(*chain, record); });
    }
    // Runs chain (a partition's), dropping its entry.
    static void impl(const InputChain& chain, const spec::Input& record) { chain(record); }

    InputChain chain;

   private:
    Definition::Input* input_;
  };

  // What the output part's visitors share: the definition they install the
  // group factory into.
  struct OutputVisitor {
    // The group factory: chain (a group's projection) run for each group.
    void handleGrouping(const OutputChain& chain) const {
      definition->groupFactory = Definition::GroupFactory::of(
          [shared = share(chain)](const spec::OneInOneOut& record) { impl(*shared, record); });
    }
    // Runs chain, dropping its entry.
    static void impl(const OutputChain& chain, const spec::OneInOneOut& record) { chain(record); }

    Definition* definition;
  };

  // The output part over records S: spec::OneInOneOut behind an input chain
  // or in a group, spec::TwoInOneOut behind a join.
  template <class S>
  struct Visitor : OutputVisitor {
    using Result = std::conditional_t<std::is_same_v<S, spec::TwoInOneOut>, Entries, Entry>;

    template <Node::Kind K>
    void node() {
      append<S, NodeOf<K>>(chain);
    }
    Visitor<spec::OneInOneOut> group() const { return {{this->definition}, {}}; }
    void grouped(const Visitor<spec::OneInOneOut>& sub) const { this->handleGrouping(sub.chain); }

    boost::function<Result(const S&)> chain;
  };

  // An unjoined query: its input's visitor, then the output visitor.
  struct NoJoinVisitor : OutputVisitor {
    explicit NoJoinVisitor(Definition& definition)
        : OutputVisitor{&definition}, state(InputVisitor(definition.inputs[0])) {}

    InputVisitor& preJoin() { return boost::get<InputVisitor>(state); }
    Visitor<spec::OneInOneOut>& postJoin() { return boost::get<Visitor<spec::OneInOneOut>>(state); }

    boost::variant<InputVisitor, Visitor<spec::OneInOneOut>> state;
  };

  // A joined query: the two inputs' visitors, then the output visitor.
  struct JoinVisitor : OutputVisitor {
    struct PreJoin {
      InputVisitor left;
      InputVisitor right;
    };
    using PostJoin = Visitor<spec::TwoInOneOut>;

    explicit JoinVisitor(Definition& definition)
        : OutputVisitor{&definition},
          state(PreJoin{InputVisitor(definition.inputs[0]), InputVisitor(definition.inputs[1])}) {}

    PreJoin& preJoin() { return boost::get<PreJoin>(state); }
    PostJoin& postJoin() { return boost::get<PostJoin>(state); }

    boost::variant<PreJoin, PostJoin> state;
  };

  static void populate(Definition& definition) {
    if (definition.inputs.count() == 0) return;
    const bool joined = definition.joinKind != Definition::NoJoin;
    if (joined && definition.inputs.count() < 2) {
      throw CompilerException("Internal error in code generator", "OtherInternalException");
    }
    if (joined) {
      populateJoined(definition);
    } else {
      populateUnjoined(definition);
    }
  }

 private:
  static void populateUnjoined(Definition& definition) {
    NoJoinVisitor visitor(definition);
    QueryWalk::visitInput(definition.inputs[0], visitor.preJoin());
    OutputChain behindInput = ComposeNoJoin{share(std::move(visitor.preJoin().chain))};
    visitor.state = Visitor<spec::OneInOneOut>{{&definition}, std::move(behindInput)};
    QueryWalk::visitOutput(definition, visitor.postJoin());
    install(definition, visitor.postJoin().chain, &createUnjoinedQuery, &recoverUnjoinedQuery);
  }

  static void populateJoined(Definition& definition) {
    JoinVisitor visitor(definition);
    typename JoinVisitor::PreJoin& inputs = visitor.preJoin();
    QueryWalk::visitInput(definition.inputs[0], inputs.left);
    QueryWalk::visitInput(definition.inputs[1], inputs.right);
    JoinChain join;
    Shared<InputChain> left = share(std::move(inputs.left.chain));
    Shared<InputChain> right = share(std::move(inputs.right.chain));
    if (definition.joinKind == Definition::EquiJoin) {
      join = ComposeJoin<NodeOf<Node::kEquiJoin>>{left, right};
    } else {
      join = ComposeJoin<NodeOf<Node::kCrossJoin>>{left, right};
    }
    visitor.state = typename JoinVisitor::PostJoin{{&definition}, std::move(join)};
    QueryWalk::visitOutput(definition, visitor.postJoin());
    install(definition, visitor.postJoin().chain, &createJoinedQuery, &recoverJoinedQuery);
  }

  // The create function over chain, and the recovery function when the
  // definition has persistence data.
  template <class Chain>
  static void install(Definition& definition, Chain& built, Flow* (*create)(const Chain&, const spec::Query&),
                      boost::intrusive_ptr<Owner> (*recover)(const Chain&, spec::QueryRecover&, unsigned long)) {
    const Shared<Chain> chain = share(std::move(built));
    definition.createFactory =
        Definition::CreateFactory::of([chain, create](const spec::Query& query) { return create(*chain, query); });
    if (definition.persistData) {
      definition.persistData->recover =
          Definition::RecoverFactory::of([chain, recover](spec::QueryRecover& row, unsigned long objectId) {
            return recover(*chain, row, objectId);
          });
    }
  }
};

}  // namespace com::veloq::zavuvivivu::esq::create

#endif
