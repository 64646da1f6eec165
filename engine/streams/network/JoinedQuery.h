// esq::JoinedQuery: a query over two input streams, reading the left input
// flow through a reader end labelled 0 and the right through one labelled
// 1. Kind (getDiscriminant) 0. Its output ends only when both inputs are
// gone.
//
// Thread safety: as Query.
#ifndef VQENGINE_STREAMS_JOINEDQUERY_H
#define VQENGINE_STREAMS_JOINEDQUERY_H

#include "streams/network/Query.h"
#include "streams/network/QueryInput.h"
#include "streams/network/QuerySpec.h"

namespace com::veloq::zavuvivivu::esq {

class JoinedQuery : public Query {
 public:
  using Spec = create::spec::JoinSpec;
  static constexpr unsigned kInputs = 2;

  explicit JoinedQuery(const create::spec::JoinSpec& spec)
      : Query(spec.instance, spec.out, spec.definition, spec.location,
              (spec.left != nullptr ? 1 : 0) + (spec.right != nullptr ? 1 : 0)),
        left_(*this, spec.left),
        right_(*this, spec.right) {}

  // 0: the left input flow, 1: the right; null for any other index.
  Flow* upstream(unsigned long index) const override {
    if (index == 0) return left_.flow();
    return index == 1 ? right_.flow() : nullptr;
  }
  unsigned getDiscriminant() const override { return 0; }

 private:
  QueryInput<Flow::FlowToNode::Labelled<0>> left_;
  QueryInput<Flow::FlowToNode::Labelled<1>> right_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
