// esq::Query: one stream query of a monitor instance, as far as its network
// needs it: the source location its errors name, a liveness count and the
// lifetime flow that ends with the query.
//
// Every queue entry of one of the query's nodes and every running node of it
// holds one use (addUse); dropUse takes one away, and when the count reaches
// zero the query ends its lifetime flow with Flow::quit (with the monitor
// instance while a pass runs, else with none).
//
// Thread safety: none; a query lives in one monitor instance's network.
#ifndef VQENGINE_STREAMS_QUERY_H
#define VQENGINE_STREAMS_QUERY_H

#include <cstdint>
#include <string>

#include "streams/Owner.h"
#include "types/StreamQueryDefinition.h"

namespace com::veloq::zavuvivivu {
class MThread;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class Flow;

class Query : public Owner {
 public:
  // Where the query is written: its errors and application-log entries
  // name this file and line.
  using Location = StreamQueryDefinition::Location;

  explicit Query(Location location) : location_(std::move(location)) {}
  explicit Query(const StreamQueryDefinition& definition) : location_(definition.getLocation()) {}

  Query& query() override { return *this; }

  const Location& location() const { return location_; }

  void addUse() { ++liveness_; }
  // Takes one use away; at zero the lifetime flow (if any) quits, told
  // instance (null outside a pass).
  void dropUse(MThread* instance);
  uint64_t liveness() const { return liveness_; }

  // The flow whose end ends the query (null until the query has one).
  void setLifetimeFlow(Flow* flow) { lifetimeFlow_ = flow; }
  Flow* lifetimeFlow() const { return lifetimeFlow_; }

 private:
  Location location_;
  uint64_t liveness_ = 0;
  Flow* lifetimeFlow_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
