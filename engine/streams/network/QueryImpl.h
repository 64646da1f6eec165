// esq::QueryImpl<Q>: the query object of a plain (not persistent) monitor
// instance, over Q = JoinedQuery or NonJoinedQuery. It keeps no node table:
// setNode and setInput change nothing. A walk that reaches it goes on into
// its output flow; SetIndexRecursively also into its input flows.
//
//   auto* query = new QueryImpl<NonJoinedQuery>(spec);
//
// Thread safety: as Query.
#ifndef VQENGINE_STREAMS_QUERYIMPL_H
#define VQENGINE_STREAMS_QUERYIMPL_H

#include <type_traits>

#include "streams/network/BaseScaffold.h"
#include "streams/network/Flow.h"
#include "streams/network/JoinedQuery.h"
#include "streams/network/NonJoinedQuery.h"

namespace com::veloq::zavuvivivu::esq {

template <class Q>
class QueryImpl : public BaseScaffold<QueryImpl<Q>, Q> {
 public:
  using BaseScaffold<QueryImpl<Q>, Q>::BaseScaffold;

  template <class Visitor>
  void applyVisitorImpl(Visitor& visitor) {
    if constexpr (std::is_same_v<Visitor, visitors::SetIndexRecursively>) {
      for (unsigned i = 0; i < Q::kInputs; ++i) {
        if (Flow* in = this->upstream(i)) in->applyVisitor(visitor);
      }
    }
    this->visitDownstream(visitor);
  }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
