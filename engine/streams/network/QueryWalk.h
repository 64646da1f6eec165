// esq::QueryWalk: which nodes a stream query definition gets, and in which
// order: the one selection that the network builder (which makes the
// nodes) and the persistence tables (which give every node its columns
// and count it) both walk, so that a query's rows always match its nodes.
//
// A walk hands its visitor one node kind at a time, upstream first, as a
// template argument:
//
//   struct Recorder {
//     template <Node::Kind K> void node() { kinds.push_back(K); }
//     Recorder partition() { return Recorder{}; }   // a new partition's nodes
//     void partitioned(Recorder& sub) { ... }       // walked on sub
//     Recorder group() { return Recorder{}; }       // a new group's nodes
//     void grouped(Recorder& sub) { ... }
//     std::vector<Node::Kind> kinds;
//   };
//   QueryWalk::query(definition, walker);   // walker: see query() below
//
// The selection, per input (visitInput, then visitPartition):
//   1. the window node by windowKind: NoWindow ImmediateWindow, Unbounded
//      UnboundedWindow, Within TimedEveryWindow with every, else
//      TimedWindow; Retain none here;
//   2. with a unique or a retain clause: with partition by a Partition
//      node, whose sub-network (one per key) is the partition part, walked
//      on visitor.partition(); without, the partition part on the input's
//      own chain. Neither clause: no Partition even with partition by;
//   3. the partition part: Retain EveryN with every, then RetainWindow;
//      Within with retain QualifiedRetainWindow; then Unique with a unique
//      clause.
// Behind the input chains (visitOutput): Where with a where clause; Joiner in a
// joined query; with group by a Group node, whose sub-network (one per
// key) is the projection, walked on visitor.group(); else the projection;
// SimpleProjection for projection kinds Simple and SimpleRStream,
// AggregateProjection for Aggregate, none for other values; RStream for
// SimpleRStream, behind the Group in a grouped query.
//
// Thread safety: none needed; reads the definition only.
#ifndef VQENGINE_STREAMS_QUERYWALK_H
#define VQENGINE_STREAMS_QUERYWALK_H

#include "streams/network/Node.h"
#include "definitions/StreamQueryDefinition.h"

namespace com::veloq::zavuvivivu::esq {

struct QueryWalk {
  using Definition = StreamQueryDefinition;

  // Throws CompilerException "Internal error in code generator"
  // ("OtherInternalException") unless the definition has one or two
  // inputs: the only shapes a query network has.
  static void checkInputs(const Definition& definition);

  // One input's chain (steps 1 and 2), on visitor.
  template <class V>
  static void visitInput(const Definition::Input& in, V& visitor) {
    switch (in.windowKind) {
      case Definition::NoWindow:
        visitor.template node<Node::kImmediateWindow>();
        break;
      case Definition::Unbounded:
        visitor.template node<Node::kUnboundedWindow>();
        break;
      case Definition::Within:
        if (in.everyAction != nullptr) {
          visitor.template node<Node::kTimedEveryWindow>();
        } else {
          visitor.template node<Node::kTimedWindow>();
        }
        break;
      default:
        break;
    }
    if (in.uniqueKeyAction == nullptr && in.retainAction == nullptr) return;
    if (in.partitionKeyAction != nullptr) {
      visitor.template node<Node::kPartition>();
      auto sub = visitor.partition();
      visitPartition(in, sub);
      visitor.partitioned(sub);
    } else {
      visitPartition(in, visitor);
    }
  }

  // The nodes of one partition (step 3), or of the input's own chain when
  // it is not partitioned.
  template <class V>
  static void visitPartition(const Definition::Input& in, V& visitor) {
    if (in.windowKind == Definition::Retain) {
      if (in.everyAction != nullptr) visitor.template node<Node::kEveryN>();
      visitor.template node<Node::kRetainWindow>();
    } else if (in.windowKind == Definition::Within && in.retainAction != nullptr) {
      visitor.template node<Node::kQualifiedRetainWindow>();
    }
    if (in.uniqueKeyAction != nullptr) visitor.template node<Node::kUnique>();
  }

  // The nodes behind the input chains (or behind the join node).
  template <class V>
  static void visitOutput(const Definition& definition, V& visitor) {
    if (definition.whereAction != nullptr) visitor.template node<Node::kWhere>();
    if (definition.joinKind != Definition::NoJoin) visitor.template node<Node::kJoiner>();
    if (definition.groupKeyAction != nullptr) {
      visitor.template node<Node::kGroup>();
      auto sub = visitor.group();
      projection(definition, sub);
      visitor.grouped(sub);
    } else {
      projection(definition, visitor);
    }
    if (definition.projectionKind == Definition::SimpleRStream) visitor.template node<Node::kRStream>();
  }

  // The projection node of the definition's projection kind.
  template <class V>
  static void projection(const Definition& definition, V& visitor) {
    if (definition.projectionKind < Definition::Aggregate) {
      visitor.template node<Node::kSimpleProjection>();
    } else if (definition.projectionKind == Definition::Aggregate) {
      visitor.template node<Node::kAggregateProjection>();
    }
  }

  // The whole query, after checkInputs, through walker:
  //   auto in = walker.input(i)        an input visitor on input i;
  //   auto out = walker.unjoined(in)   one input, walked on in: the output
  //                                    visitor behind its chain;
  //   auto out = walker.template join<K>(left, right)
  //                                    two inputs, walked (left first): the
  //                                    join node K (Equi::Join for an
  //                                    equi-join, else Cross::Join) and the
  //                                    output visitor behind it;
  //   walker.finish(out)               the output part walked on out.
  template <class W>
  static void query(const Definition& definition, W& walker) {
    checkInputs(definition);
    if (definition.inputs.count() == 1) {
      visitUnjoined(definition, walker);
      return;
    }
    auto left = walker.input(0);
    visitInput(definition.inputs[0], left);
    auto right = walker.input(1);
    visitInput(definition.inputs[1], right);
    if (definition.joinKind == Definition::EquiJoin) {
      joined<Node::kEquiJoin>(definition, walker, left, right);
    } else {
      joined<Node::kCrossJoin>(definition, walker, left, right);
    }
  }

 private:
  // A query of one input: its chain, then the output part behind it.
  template <class W>
  static void visitUnjoined(const Definition& definition, W& walker) {
    auto in = walker.input(0);
    visitInput(definition.inputs[0], in);
    auto out = walker.unjoined(in);
    visitOutput(definition, out);
    walker.finish(out);
  }

  template <Node::Kind K, class W, class L, class R>
  static void joined(const Definition& definition, W& walker, L& left, R& right) {
    auto out = walker.template join<K>(left, right);
    visitOutput(definition, out);
    walker.finish(out);
  }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
