// esq::QueryInput<End>: a query's reader end on one of its input flows
// (End: Flow::FlowToNode or one of its Labelled forms). Everything that
// reaches the end is handed to the query: the walks, the activation and
// the deletion of the flow.
//
// Thread safety: as Flow.
#ifndef VQENGINE_STREAMS_QUERYINPUT_H
#define VQENGINE_STREAMS_QUERYINPUT_H

#include "streams/network/Flow.h"
#include "streams/network/Owner.h"

namespace com::veloq::zavuvivivu::esq {

template <class End>
class QueryInput : public End {
 public:
  // Reads flow when one is given.
  QueryInput(Owner& query, Flow* flow) : query_(query) {
    if (flow != nullptr) this->attach(*flow);
  }

  void disconnectedFromUpstream() override { query_.disconnectedFromUpstream(); }
  void visitViaUpstream(visitors::Mark<>& visitor) override { query_.visitViaUpstream(visitor); }
  void visitViaUpstream(visitors::SetIndexRecursively& visitor) override { query_.visitViaUpstream(visitor); }
  void visitViaUpstream(visitors::EstimateSizeCount& visitor) override { query_.visitViaUpstream(visitor); }
  void visitViaUpstream(StreamListenerCounter& visitor) override { query_.visitViaUpstream(visitor); }
  void visitViaUpstream(visitors::ObjectRecovery& visitor) override { query_.visitViaUpstream(visitor); }
  void visitViaUpstream(ToStringAll& visitor) override { query_.visitViaUpstream(visitor); }
  void visitViaUpstream(RecoverInterest& visitor) override { query_.visitViaUpstream(visitor); }
  void visitViaUpstream(visitors::ReachesViaAny& visitor) override { query_.visitViaUpstream(visitor); }
  void activate(Network& network) override { query_.activate(network); }
  // The query only counts the flow as one of its inputs; its nodes read
  // the items through ends of their own.
  bool mayKeepItemValues() const override { return false; }

 private:
  Owner& query_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
