// esq::NoneInOneOut: the shape of a node that feeds a flow without reading
// one (the stream event expressions): a Node with one writer end.
//
//   class Source : public NodeScaffold<Source, NoneInOneOut> { ... };
//   source->output().attach(*flow);
//
// When the flow it writes is deleted, the node deletes itself (by default).
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_NONEINONEOUT_H
#define VQENGINE_STREAMS_NONEINONEOUT_H

#include "streams/Flow.h"
#include "streams/Node.h"

namespace com::veloq::zavuvivivu::esq {

class NoneInOneOut : public Node, public Flow::NodeToFlow {
 public:
  using Node::Node;

  void disconnectedFromDownstream() override { delete this; }

  Flow::NodeToFlow& output() { return *this; }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
