#include "streams/persistence/QueryRecoveryHelper.h"

#include <map>

#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/RecoveryViewCache.h"
#include "runtime/ObjectHeader.h"
#include "runtime/PersistenceException.h"
#include "runtime/Schema.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/Expiry.h"
#include "streams/network/Flow.h"
#include "streams/network/Node.h"
#include "streams/persistence/PersistentQuery.h"
#include "streams/network/Query.h"
#include "definitions/StreamQueryDefinition.h"
#include "streams/keys/SubQuery.h"
#include "execution/CorrObjBaseConstructorArgs.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

// The table the query's row lives in (null: the query has none).
persistence::Table<persistence::ObjectHeader>* queryTable(const Query& query) {
  const StreamQueryDefinition* definition = query.definition();
  return definition != nullptr && definition->persistData ? definition->persistData->queryTable.get() : nullptr;
}

// Calls visit(i) for each enclosing local the query's code reads, in order.
template <class Visit>
void forEachUsedLocal(const StreamQueryDefinition& definition, Visit visit) {
  const unsigned locals = definition.nLocals();
  for (unsigned i = 0; i < locals && i < definition.capturedLocals.size(); ++i) {
    if (definition.capturedLocals.get(i)) visit(i);
  }
}

// The rows of one query in one item table (the recovery's view of the
// table by "+queryId"), handed to the input's entry as recovered items in
// the order the query admitted them (their item ids), whatever order the
// store keeps them in: a window rebuilds its contents in that order.
class ItemRecoverer {
 public:
  ItemRecoverer(PersistentQuery& persistent, Query& query, Flow::FlowToNode& entry, unsigned input, bool withExpiry,
                std::map<uint64_t, Expiry*>& expiries, persistence::RecoveredObjects* recovered)
      : persistent_(persistent),
        query_(query),
        entry_(entry),
        input_(input),
        withExpiry_(withExpiry),
        expiries_(expiries),
        recovered_(recovered),
        args_(MThread::getCorrObjConsArgs(persistent.instance())) {}

  // Keeps a row of this query (RecoveryView::recoverObjects).
  void recover(const persistence::StreamsItemHeader& header, QueryRecoveryHelper::Row&& row,
               persistence::Table<persistence::StreamsItemHeader>&) {
    rows_.emplace(header.itemId, std::move(row));
  }

  // Recovers the kept rows.
  void replay() {
    for (auto& [itemId, row] : rows_) {
      Expiry* expiry = nullptr;
      if (withExpiry_) {
        expiry = PersistentExpiry::makeRecovered(*persistent_.instance(), itemId);
        expiries_[itemId] = expiry;
      }
      persistence::TypedValuesIterator cells{0, &row};
      RecoverInterest item{&query_, &cells, &args_, recovered_, expiry, input_, itemId, &expiries_};
      entry_.visitViaUpstream(item);
      if (itemId > persistent_.lastWrittenItemOrdinal()) persistent_.setLastWrittenItemOrdinal(itemId);
    }
  }

 private:
  PersistentQuery& persistent_;
  Query& query_;
  Flow::FlowToNode& entry_;
  unsigned input_;
  bool withExpiry_;
  std::map<uint64_t, Expiry*>& expiries_;
  persistence::RecoveredObjects* recovered_;
  CorrObjBaseConstructorArgs args_;
  std::map<uint64_t, QueryRecoveryHelper::Row> rows_;
};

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
    const bool held = storage != nullptr && i < storage->slotCount();
    cells.put(held ? storage->values()[i] : ZavuvivivuValue());
  });
  for (unsigned i = 0; i < definition.inputs.count(); ++i) {
    cells.put(ZavuvivivuValue::fromInt(static_cast<int64_t>(Flow::Persistent::idOf(query.upstream(i)))));
  }
  cells.put(ZavuvivivuValue::fromInt(static_cast<int64_t>(Flow::Persistent::idOf(query.outputFlow()))));

  visitors::Persist persist{persistent.instance(), &cells};
  for (Node* node : nodes) {
    if (node != nullptr) node->applyVisitor(persist);
  }
  // Each changed partition or group writes its own row, once, and leaves
  // the list.
  persistent.dirtySubQueries().forEach([&persist](Link* link) {
    auto* sub = static_cast<SubQuery*>(link);
    sub->applyVisitor(persist);
    link->unlink();
  });
  persistence::ObjectHeader header(persistent.instance(), persistent.getObjId());
  table->updateRow(header, std::move(row));
}

void QueryRecoveryHelper::needPhase3(PersistentQuery& persistent, const Row& row,
                                     persistence::RecoveredObjects* recovered) {
  if (auto* recoverer = dynamic_cast<MThreadRecoverer*>(recovered)) recoverer->needPhase3(&persistent, row);
}

void QueryRecoveryHelper::recoverValues(PersistentQuery& persistent, Query& query, std::span<Node* const> nodes,
                                        std::span<Flow::FlowToNode* const> inputs, Params::Storage* storage,
                                        const Row& row, persistence::RecoveredObjects* recovered) {
  if (queryTable(query) == nullptr) return;
  const StreamQueryDefinition& definition = *query.definition();
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(persistent.instance());
  persistence::TypedValuesIterator cells{1, const_cast<Row*>(&row)};  // past "+ordinal"
  forEachUsedLocal(definition, [&](unsigned i) {
    const ZavuvivivuValue value = cells.getValue(args, recovered);
    ++cells.index;
    if (storage != nullptr && i < storage->slotCount()) storage->values()[i] = value;
  });
  // The flows were found by these ids when the query was made again.
  cells.index += definition.inputs.count() + 1;
  if (cells.index > row.size()) {
    throw persistence::PersistenceException("A stream query row without its flow columns");
  }

  // Every window table first, then every batch table, input by input. Each
  // table is read once per recovery, however many queries it holds rows of.
  persistence::RecoveryViewCache ownViews;
  persistence::RecoveryViewCache& views = recovered != nullptr ? recovered->views() : ownViews;
  std::map<uint64_t, Expiry*> expiries;
  for (const bool windows : {true, false}) {
    for (unsigned i = 0; i < definition.inputs.count() && i < inputs.size(); ++i) {
      const auto& tables = definition.inputs[i].persistData;
      if (!tables) continue;
      const auto& table = windows ? tables->windowTable : tables->batchTable;
      if (table == nullptr || inputs[i] == nullptr) continue;
      ItemRecoverer items(persistent, query, *inputs[i], i, windows, expiries, recovered);
      views.getByHeader(table, 0).recoverObjects(items, persistent.getObjId());
      items.replay();
    }
  }
  persistent.setNextItemOrdinal(persistent.lastWrittenItemOrdinal() + 1);
  visitors::Recover recover{persistent.instance(), &cells, recovered};
  for (Node* node : nodes) {
    if (node != nullptr) node->applyVisitor(recover);
  }
}

}  // namespace com::veloq::zavuvivivu::esq
