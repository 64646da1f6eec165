// esq::Query: one stream query of a monitor instance: the owner of its
// nodes, the writer end that holds its output flow, the count that decides
// when that output ends, and where the query is written.
//
//   auto* query = new QueryImpl<NonJoinedQuery>(spec);   // reads spec.in
//   Owner::Ref held(query);                              // nodes hold these
//
// liveInputs counts what keeps the output alive: one for each input flow
// given at creation (dropped when that flow is deleted), and one for every
// queue entry and running node of the query's nodes (addUse and dropUse,
// from the network). When it falls to 0 the output flow is quit once, with
// the monitor instance, so that during a pass of its network the flow goes
// at the end of the pass (a node or listener reading it may still be
// queued or on the stack) and otherwise at once. A query made without
// input flows starts at 0 and so never ends its output by itself.
//
// The query object is deleted with its last reference; that detaches it
// from its flows (a flow left without writers or readers goes too).
//
// Thread safety: none; a query lives in one monitor instance's network.
#ifndef VQENGINE_STREAMS_QUERY_H
#define VQENGINE_STREAMS_QUERY_H

#include <cstdint>
#include <string>

#include "streams/network/Owner.h"
#include "streams/network/QueryLifetimeController.h"
#include "definitions/StreamQueryDefinition.h"

namespace com::veloq::zavuvivivu {
class MThread;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class Query : public Owner, public QueryLifetimeController {
 public:
  // Where the query is written: its errors and application-log entries
  // name this file and line.
  using Location = StreamQueryDefinition::Location;

  Query& query() override { return *this; }

  const Location& location() const { return location_; }
  // Null for a query made without one (tests).
  const StreamQueryDefinition* definition() const { return definition_; }
  MThread* instance() const { return instance_; }
  // Null when the query has none (or it went).
  Flow* outputFlow() const { return flow(); }

  void addUse() { ++liveInputs_; }
  // Takes one use away; at zero the output flow quits (see above). The
  // query may be gone when this returns.
  void dropUse(MThread* instance);
  uint64_t liveInputs() const { return liveInputs_; }

  // An input flow was deleted: its use goes.
  void disconnectedFromUpstream() override { dropUse(instance_); }

 protected:
  // Writes out when given; inputs: the number of input flows given.
  Query(MThread* instance, Flow* out, const StreamQueryDefinition* definition, Location location, uint64_t inputs);

 private:
  MThread* instance_;
  const StreamQueryDefinition* definition_;
  Location location_;
  uint64_t liveInputs_;
  bool outputQuit_ = false;
};

// "<file>:<line>" of the definition of owner's query, ":0" without one:
// what a node's own walks (the memory profile, the largest container) name
// it by.
std::string placeOf(Owner* owner);

}  // namespace com::veloq::zavuvivivu::esq

#endif
