// esq::QueryLifetimeController: the writer end by which a query holds its
// output flow. The query itself writes nothing into it; holding the end
// keeps the flow alive until the query ends it (Flow::quit) or goes.
//
// Thread safety: as Flow.
#ifndef VQENGINE_STREAMS_QUERYLIFETIMECONTROLLER_H
#define VQENGINE_STREAMS_QUERYLIFETIMECONTROLLER_H

#include "streams/network/Flow.h"

namespace com::veloq::zavuvivivu::esq {

class QueryLifetimeController : public Flow::NodeToFlow {
 public:
  // The output flow went (its readers quit it): the query lives on until
  // its last reference goes.
  void disconnectedFromDownstream() override {}
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
