// esq::create::spec::OneInOneOut, Input, TwoInOneOut, Query and
// QueryRecover: the records a query's nodes are built from. The network
// builder fills one on the stack and hands it from factory to factory
// (copying it to change a field); every node constructor takes one.
//
//   spec::OneInOneOut record{&instance, &owner, &nodeIndex, &nodeOrdinal, &params, in, out};
//   auto* where = new Where(record);   // ordinal *record.nodeOrdinal, then counted on
//
// A node constructor takes a counted reference to *owner, its ordinal from
// *nodeOrdinal (which it increments) and links itself to its flows (a null
// flow is left unlinked). Registering the node in the owner's node table,
// at *nodeIndex, is the factory's step (Owner::setNode). Every pointer is
// borrowed.
//
// Thread safety: plain records.
#ifndef VQENGINE_STREAMS_NODESPEC_H
#define VQENGINE_STREAMS_NODESPEC_H

#include <cstdint>

#include "streams/network/Owner.h"
#include "definitions/StreamQueryDefinition.h"

namespace com::veloq::zavuvivivu {
class MThread;
union ZavuvivivuValue;
namespace persistence {
template <unsigned N, unsigned M>
class TypedValuesImpl;
}  // namespace persistence
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class Flow;
class Params;

namespace create::spec {

// A node that reads one flow and writes one.
struct OneInOneOut {
  MThread* thread = nullptr;
  Owner::Ref* owner = nullptr;
  uint64_t* nodeIndex = nullptr;
  uint64_t* nodeOrdinal = nullptr;
  Params* params = nullptr;
  Flow* in = nullptr;
  Flow* out = nullptr;
};

// A node of the chain of one query input, with that input's definition.
struct Input : OneInOneOut {
  const StreamQueryDefinition::Input* input = nullptr;
};

// A node that reads a left and a right flow and writes one.
struct TwoInOneOut {
  MThread* thread = nullptr;
  Owner::Ref* owner = nullptr;
  uint64_t* nodeIndex = nullptr;
  uint64_t* nodeOrdinal = nullptr;
  Params* params = nullptr;
  Flow* left = nullptr;
  Flow* right = nullptr;
  Flow* out = nullptr;
};

// What the create function of a query gets: the instance, the definition,
// the input stream values (each holding the flow of its items) and the
// locals the query uses.
struct Query {
  MThread* thread = nullptr;
  const StreamQueryDefinition* definition = nullptr;
  ZavuvivivuValue* inputs = nullptr;
  ZavuvivivuValue* locals = nullptr;
};

// Hands out node ordinals at recovery, from the one recorded: the first
// field is the next ordinal, taken and then incremented.
struct OrdinalDispenser {
  uint64_t next = 0;
};

// What the recovery function of a query gets: the instance being
// recovered, the definition, the recovered query row and the ordinals its
// nodes take.
struct QueryRecover {
  MThread* thread = nullptr;
  const StreamQueryDefinition* definition = nullptr;
  const persistence::TypedValuesImpl<8, 1>* row = nullptr;
  OrdinalDispenser ordinals;
};

}  // namespace create::spec
}  // namespace com::veloq::zavuvivivu::esq

#endif
