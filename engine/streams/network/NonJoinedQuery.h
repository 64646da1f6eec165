// esq::NonJoinedQuery: a query over one input stream, reading its input
// flow through one reader end. Kind (getDiscriminant) 1.
//
// Thread safety: as Query.
#ifndef VQENGINE_STREAMS_NONJOINEDQUERY_H
#define VQENGINE_STREAMS_NONJOINEDQUERY_H

#include "streams/network/Query.h"
#include "streams/network/QueryInput.h"
#include "streams/network/QuerySpec.h"

namespace com::veloq::zavuvivivu::esq {

class NonJoinedQuery : public Query {
 public:
  using Spec = create::spec::NoJoinSpec;
  static constexpr unsigned kInputs = 1;

  explicit NonJoinedQuery(const create::spec::NoJoinSpec& spec)
      : Query(spec.instance, spec.out, spec.definition, spec.location, spec.in != nullptr ? 1 : 0),
        input_(*this, spec.in) {}

  // The input flow, whatever index.
  Flow* upstream(unsigned long) const override { return input_.flow(); }
  unsigned getDiscriminant() const override { return 1; }

 private:
  QueryInput<Flow::FlowToNode> input_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
