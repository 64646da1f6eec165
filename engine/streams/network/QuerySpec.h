// esq::create::spec::JoinSpec, NoJoinSpec and PersistentQuerySpec: what the builder hands a new
// query object: the monitor instance it belongs to, its input flows and
// output flow (each may be null: an input stream without a flow, or no
// output made), its definition and where it is written.
//
//   NonJoinedQuery query(create::spec::NoJoinSpec{&instance, in, out, &definition, definition.getLocation()});
//
// Thread safety: plain records.
#ifndef VQENGINE_STREAMS_QUERYSPEC_H
#define VQENGINE_STREAMS_QUERYSPEC_H

#include <cstdint>

#include "streams/network/Params.h"
#include "definitions/StreamQueryDefinition.h"

namespace com::veloq::zavuvivivu {
class MThread;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class Flow;

namespace create::spec {

// A query over two inputs (left first).
struct JoinSpec {
  MThread* instance = nullptr;
  Flow* left = nullptr;
  Flow* right = nullptr;
  Flow* out = nullptr;
  const StreamQueryDefinition* definition = nullptr;
  StreamQueryDefinition::Location location;
};

// A query over one input.
struct NoJoinSpec {
  MThread* instance = nullptr;
  Flow* in = nullptr;
  Flow* out = nullptr;
  const StreamQueryDefinition* definition = nullptr;
  StreamQueryDefinition::Location location;
};

// A query of a persistent monitor instance over Base (JoinSpec or
// NoJoinSpec): the parameter storage it holds a reference to, and the
// object id of a recovered query (0: a new query takes the next id).
template <class Base>
struct PersistentQuerySpec : Base {
  Params::Storage* storage = nullptr;
  uint64_t id = 0;
};

}  // namespace create::spec
}  // namespace com::veloq::zavuvivivu::esq

#endif
