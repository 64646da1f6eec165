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

#include "streams/network/Flow.h"
#include "streams/network/Node.h"

namespace com::veloq::zavuvivivu::esq {

// The shape over any Node class (see OneInOneOutOver).
template <class Base>
class NoneInOneOutOver : public Base, public Flow::NodeToFlow {
 public:
  using Base::Base;

  void disconnectedFromDownstream() override { delete this; }

  Flow::NodeToFlow& output() { return *this; }
};

using NoneInOneOut = NoneInOneOutOver<Node>;

}  // namespace com::veloq::zavuvivivu::esq

#endif
