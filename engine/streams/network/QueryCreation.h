// esq::create query creation and recovery: what a stream query definition's
// create and recovery functions run (the builder binds the definition's
// chain into them, NetworkBuilder.h).
//
//   Flow* out = createUnjoinedQuery(chain, query);          // a new instance
//   boost::intrusive_ptr<Owner> q = recoverUnjoinedQuery(chain, recover, objectId);
//
// Creating an instance: a parameter storage for the definition's main
// action with the captured locals (those whose bit is set in
// capturedLocals) copied in, an output flow only when every input stream
// still has its flow, the query object (persistent in a persistent monitor
// instance), the instance's network made when missing; then "Created stream
// query" in the application log; then, with an output flow, the chain is
// run from the input streams' flows to it, its entries connected to the
// query (setInput) and, in a persistent instance, the network marked dirty.
// Returns the output flow (null without one). A query without an output
// flow builds no node and goes when the call returns.
//
// Recovering one: the same, but the flows are those the query's row names
// (found or made by id in the instance's persistent network), the nodes
// take their ordinals from the record's dispenser (from the row's
// "+ordinal" on), a non-zero objectId becomes the query's object id, the
// chain always runs, nothing is logged or marked dirty, and the query
// object is returned. A row too short for its flow cells raises
// PersistenceException.
//
// When the chain throws, its nodes are gone again (NodeChains.h) and the
// query object and storage are released before the exception goes on; the
// input streams' flows stay as they were (a stream read by nothing else
// goes on, unread, as before the query).
//
// Thread safety: run on the thread that runs the monitor instance.
#ifndef VQENGINE_STREAMS_QUERYCREATION_H
#define VQENGINE_STREAMS_QUERYCREATION_H

#include <boost/smart_ptr/intrusive_ptr.hpp>

#include "streams/network/NodeChains.h"
#include "streams/network/Owner.h"

namespace com::veloq::zavuvivivu::esq::create {

Flow* createUnjoinedQuery(const OutputChain& chain, const spec::Query& query);
Flow* createJoinedQuery(const JoinChain& chain, const spec::Query& query);

boost::intrusive_ptr<Owner> recoverUnjoinedQuery(const OutputChain& chain, spec::QueryRecover& recover,
                                                 unsigned long objectId);
boost::intrusive_ptr<Owner> recoverJoinedQuery(const JoinChain& chain, spec::QueryRecover& recover,
                                               unsigned long objectId);

}  // namespace com::veloq::zavuvivivu::esq::create

#endif
