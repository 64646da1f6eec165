/*
 * Writes a persistent query's state into its row of the query table, and reads such a row back
 * into a query that has been made again. Both directions walk the cells in one order: first
 * ordinal, used locals, one flow id per input, the output flow id, then what each node's visitor
 * handles. Cells are found by position alone, so a change of order in one method needs the same
 * change in the other, and both calls need the nodes in the same order.
 */
#include "streams/QueryRecoveryHelper.h"

#include "execution/MThread.h"
#include "runtime/ObjectHeader.h"
#include "runtime/PersistenceException.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/Flow.h"
#include "streams/Node.h"
#include "streams/PersistentQuery.h"
#include "streams/Query.h"
#include "types/CorrObjBaseConstructorArgs.h"
#include "types/StreamQueryDefinition.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

// The table the query's row lives in (null: the query has none).
persistence::Table<persistence::ObjectHeader>* queryTable(const Query& query) {
  const StreamQueryDefinition* definition = query.definition();
  return definition != nullptr ? definition->persistData.queryTable.get() : nullptr;
}

// Calls visit(i) for each enclosing local the query's code reads, in order.
template <class Visit>
void forEachUsedLocal(const StreamQueryDefinition& definition, Visit visit) {
  const unsigned locals = definition.nLocals();
  // The shorter of the two bounds ends the walk: 5 locals with a bit set of size 3 visit at most
  // 0, 1 and 2.
  for (unsigned i = 0; i < locals && i < definition.localsUsed.size(); ++i) {
    if (definition.localsUsed.get(i)) visit(i);
  }
}

}  // namespace

void QueryRecoveryHelper::persistImpl(PersistentQuery& persistent, Query& query, std::span<Node* const> nodes,
                                      Params::Storage* storage) {
  persistence::Table<persistence::ObjectHeader>* table = queryTable(query);
  if (table == nullptr) return;
  const StreamQueryDefinition& definition = *query.definition();
  const persistence::Schema& schema = table->getSchema();
  Row row(schema.userTypes());
  row.checkSize(schema.userColumnCount());
  persistence::TypedValuesIterator cells{0, &row};

  const Node* first = nodes.empty() ? nullptr : nodes.front();
  cells.put(ZavuvivivuValue::fromInt(first != nullptr ? static_cast<int64_t>(first->ordinal()) : 0));
  forEachUsedLocal(definition, [&](unsigned i) {
    // A used local without a slot still writes an empty value, since leaving its cell out would
    // shift the cells after it.
    const bool held = storage != nullptr && i < storage->slotCount();
    cells.put(held ? storage->values()[i] : ZavuvivivuValue());
  });
  for (unsigned i = 0; i < definition.inputCount; ++i) {
    cells.put(ZavuvivivuValue::fromInt(static_cast<int64_t>(Flow::Persistent::idOf(query.upstream(i)))));
  }
  cells.put(ZavuvivivuValue::fromInt(static_cast<int64_t>(Flow::Persistent::idOf(query.outputFlow()))));

  visitors::Persist persist{persistent.instance(), &cells};
  for (Node* node : nodes) {
    if (node != nullptr) node->applyVisitor(persist);
  }
  // The sub-queries on dirtySubQueries write their own rows; they come with
  // the group and partition nodes.
  persistence::ObjectHeader header(persistent.instance(), persistent.getObjId());
  table->updateRow(header, std::move(row));
}

void QueryRecoveryHelper::recoverValues(PersistentQuery& persistent, Query& query, std::span<Node* const> nodes,
                                        Params::Storage* storage, const Row& row,
                                        persistence::RecoveredObjects* recovered) {
  if (queryTable(query) == nullptr) return;
  const StreamQueryDefinition& definition = *query.definition();
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(persistent.instance());
  persistence::TypedValuesIterator cells{1, const_cast<Row*>(&row)};  // past "+ordinal"
  forEachUsedLocal(definition, [&](unsigned i) {
    const ZavuvivivuValue value = cells.getValue(args, recovered);
    // Moves on even when the value has no slot to go to, which keeps the index in step with the
    // cells persistImpl wrote.
    ++cells.index;
    if (storage != nullptr && i < storage->slotCount()) storage->values()[i] = value;
  });
  // The flows were found by these ids when the query was made again.
  cells.index += definition.inputCount + 1;
  // With two used locals and two inputs the index goes 1, 3, 6, so node cells start at 6. A row of
  // exactly 6 cells passes, because the nodes may have written none.
  if (cells.index > row.size()) {
    throw persistence::PersistenceException("A stream query row without its flow columns");
  }

  // A last written item ordinal of 41 makes 42 the next one.
  persistent.setNextItemOrdinal(persistent.lastWrittenItemOrdinal() + 1);
  visitors::Recover recover{persistent.instance(), &cells};
  for (Node* node : nodes) {
    if (node != nullptr) node->applyVisitor(recover);
  }
}

}  // namespace com::veloq::zavuvivivu::esq
