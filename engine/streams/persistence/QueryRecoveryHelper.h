// esq::QueryRecoveryHelper: the row of a persistent query in its
// definition's query table, written at a snapshot and read back in the
// third phase of recovery. PersistentQueryImpl calls it for every kind of
// query, so the row's layout lives in one place:
//
//   "+ordinal"            the ordinal of the query's first node
//   one cell per local    the enclosing locals the query's code reads
//                         (the definition's localsUsed), as captured
//   one cell per input    the persisted id of the input flow, 0 once gone
//   "+down"               the persisted id of the output flow, 0 once gone
//   the nodes' columns    each node of the table in order (visitors::Persist)
//
// after which each sub-query on the query's dirty list writes its own row
// (SubQuery) and leaves the list.
//
// Recovery then brings back the items the query's inputs held: for each
// input with a window table its rows of this query (each with a new expiry
// record numbered by the row's item id), then for each input with a batch
// table its rows (no expiry), each table's rows in item-id order (the order
// the query admitted them; the rows of one query found through the
// recovery's RecoveryViewCache, so each table is read once for all the
// queries of a restart), each row handed to the input's entry connector
// as a RecoverInterest that travels downstream (NodeScaffold).
// The next item ordinal follows the highest item id met.
//
// A query without a query table (persistence off, or no definition) writes
// and reads nothing.
//
// Thread safety: none; used by the thread that snapshots or recovers the
// query's monitor instance.
#ifndef VQENGINE_STREAMS_QUERYRECOVERYHELPER_H
#define VQENGINE_STREAMS_QUERYRECOVERYHELPER_H

#include <cstdint>
#include <span>

#include "runtime/TypedValues.h"
#include "streams/network/Flow.h"
#include "streams/network/Params.h"

namespace com::veloq::zavuvivivu::persistence {
class RecoveredObjects;
}  // namespace com::veloq::zavuvivivu::persistence

namespace com::veloq::zavuvivivu::esq {

class Node;
class PersistentQuery;
class Query;

class QueryRecoveryHelper {
 public:
  using Row = persistence::TypedValuesImpl<8, 1>;

  // Writes query's row under its instance and object id (the dirty mark
  // masked), replacing the one stored before. storage: the query's
  // parameter storage (null: its local cells are empty).
  static void persistImpl(PersistentQuery& persistent, Query& query, std::span<Node* const> nodes,
                          Params::Storage* storage);
  // Asks the recovery (recovered, when it is the instances' recoverer) for
  // query's third phase with row.
  static void needPhase3(PersistentQuery& persistent, const Row& row, persistence::RecoveredObjects* recovered);
  // Reads row back into a query re-created from it: the captured locals
  // into storage (objects made for the query's instance), the items of its
  // inputs through inputs (the entry connectors, by input; a null one
  // recovers no items), the next item ordinal after the last written one,
  // then each node's own columns.
  static void recoverValues(PersistentQuery& persistent, Query& query, std::span<Node* const> nodes,
                            std::span<Flow::FlowToNode* const> inputs, Params::Storage* storage, const Row& row,
                            persistence::RecoveredObjects* recovered);
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
