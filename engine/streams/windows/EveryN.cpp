/*
 * Holds a stream's items until N have gathered, then passes on whole batches and keeps the
 * remainder. run settles the batch size, checkInput decides whether this run releases, and
 * processInput moves the items. values_ keeps the waiting items in arrival order, and its first
 * persistedCount_ entries have table rows: writeRows adds the missing ones, depersist removes them
 * at a release or when the node is destroyed, and rebuild restores the state after recovery.
 */
#include "streams/windows/EveryN.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "execution/MThread.h"
#include "persistence/RecoveredData.h"
#include "execution/RecoveredObjects.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/FlowWriter.h"
#include "streams/persistence/PersistentQuery.h"
#include "streams/network/Query.h"

namespace com::veloq::zavuvivivu::esq {

EveryN::EveryN(const create::spec::Input& record)
    : NodeOfKind(record),
      queryInput_(record.input),
      sizeAction_(record.input != nullptr ? record.input->everyAction : nullptr,
                  record.params != nullptr ? record.params->storage() : nullptr) {}

EveryN::~EveryN() { depersist(); }

// A row key is just the query's object id and an ordinal. With a partition key the ordinals come
// from the query's counter instead of this node's, so that nodes sharing the query do not claim
// the same key.
bool EveryN::keepsOrdinals() const {
  return queryInput_ != nullptr && queryInput_->partitionKeyAction != nullptr && owner() != nullptr &&
         owner()->persistentQuery() != nullptr;
}

Result<void> EveryN::run(MThread& instance, Network& network) {
  // Zero means no size has been computed yet, so the first run evaluates it before touching the
  // input.
  if (batchSize_ != 0) return checkInput(instance, network, false);
  return sizeAction_.evaluate(instance).then(
      [this, instance = &instance, network = &network](ZavuvivivuValue size) -> Result<void> {
        saveSize(*instance, size.i);
        return checkInput(*instance, *network, true);
      });
}

void EveryN::saveSize(MThread& instance, int64_t size) {
  if (size < 1) sizeAction_.killMThread(instance, "Every batch size function less than 1, killing the monitor instance.");
  if (size >= kTooLarge) {
    std::fputs("Every batch size function too large\n", stderr);
    sizeAction_.killMThread(instance, "Every batch size function too large, killing the monitor instance.");
  }
  batchSize_ = size;
}

Result<void> EveryN::checkInput(MThread& instance, Network& network, bool sizeJustComputed) {
  Flow* in = input().flow();
  const uint64_t waiting = in != nullptr ? in->items().size() : 0;
  // Worked out before processInput, which changes values_: 3 held and 2 waiting reach a size of 4,
  // but only 1 is held afterwards.
  const bool releases = values_.size() + waiting >= static_cast<uint64_t>(batchSize_);
  processInput(instance, network);
  if (sizeJustComputed || sizeAction_.plain() || !releases) return {};
  // The size after a release governs the next runs.
  return sizeAction_.evaluate(instance).then([this, instance = &instance](ZavuvivivuValue size) -> Result<void> {
    saveSize(*instance, size.i);
    return {};
  });
}

void EveryN::hold(ZavuvivivuValue value, uint64_t ordinal) {
  // The requested capacity doubles from 8 but is capped at the batch size: for 20 the requests are
  // 8, 16 and 20.
  if (values_.size() == values_.capacity()) {
    const auto n = static_cast<uint64_t>(batchSize_);
    values_.reserve(std::min(n, std::max<uint64_t>(8, 2 * values_.capacity())));
  }
  values_.push_back(value);
  if (keepsOrdinals()) ordinals_.push_back(ordinal);
}

void EveryN::processInput(MThread& /*instance*/, Network& network) {
  Flow::NodeToFlow::Writer out(output(), network);
  Flow* in = input().flow();
  if (in == nullptr || in->items().empty()) return;
  mutating();
  const Lot& lot = in->items();
  const auto n = static_cast<uint64_t>(batchSize_);
  const uint64_t total = values_.size() + lot.size();
  PersistentQuery* query = keepsOrdinals() ? owner()->persistentQuery() : nullptr;
  auto ordinalOf = [query] { return query != nullptr ? query->takeItemOrdinal() : 0; };
  if (total < n) {
    for (const Lot::Item* item = lot.begin; item != lot.end; ++item) hold(item->value, ordinalOf());
    return;
  }
  // Whole batches go: the held items first, then the new ones but the
  // newest total mod N, which stay.
  for (ZavuvivivuValue value : values_) out.append(value, nullptr);
  // Must come before the clearing below, as it finds the rows through ordinals_ and
  // persistedCount_.
  depersist();
  values_.clear();
  ordinals_.clear();
  persistedCount_ = 0;
  // With N at 4, 3 held and 6 new items make 9: the 3 held and the first 5 new ones go out, and
  // the last new one is held.
  const uint64_t kept = total % n;
  const Lot::Item* firstKept = lot.end - kept;
  for (const Lot::Item* item = lot.begin; item != firstKept; ++item) out.append(item->value, nullptr);
  for (const Lot::Item* item = firstKept; item != lot.end; ++item) hold(item->value, ordinalOf());
}

void EveryN::depersist() {
  PersistentQuery* query = owner() != nullptr ? owner()->persistentQuery() : nullptr;
  nodestate::ItemTable* table = nodestate::itemTableOf(queryInput_, nodestate::kBatchRows);
  if (query == nullptr || table == nullptr) return;
  const bool ordinals = keepsOrdinals();
  for (uint64_t i = 0; i < persistedCount_; ++i) {
    // Without kept ordinals the rows are the last ones numbered: at nextOrdinal_ 7 with 3 rows, 6,
    // 5 and 4 are removed.
    const uint64_t ordinal = ordinals ? ordinals_[i] : nextOrdinal_ - 1 - i;
    persistence::StreamsItemHeader key(query->getObjId(), ordinal);
    table->removeRow(key);
  }
}

void EveryN::writeRows(PersistentQuery& query, nodestate::ItemTable& table, visitors::Persist& visitor) {
  const persistence::Schema& schema = table.getSchema();
  const bool ordinals = keepsOrdinals();
  // Held items are only appended or cleared together, so rows written earlier still stand and just
  // the newer items need one.
  for (uint64_t i = persistedCount_; i < values_.size(); ++i) {
    persistence::TypedValuesImpl<8, 1> row(schema.userTypes());
    row.checkSize(schema.userColumnCount());
    persistence::TypedValuesIterator cells{0, &row};
    visitors::Persist cellsOfItem{visitor.instance, &cells};
    owner()->visitFromChild(cellsOfItem);
    cells.put(values_[i]);
    const uint64_t ordinal = ordinals ? ordinals_[i] : nextOrdinal_++;
    persistence::StreamsItemHeader key(query.getObjId(), ordinal);
    table.updateRow(key, std::move(row));
  }
  persistedCount_ = values_.size();
}

void EveryN::recoveredItem(const std::array<ZavuvivivuValue, 1>& cells, RecoverInterest& visitor) {
  nodestate::gathered<RecoveredItems>(visitor, this)[visitor.itemId] = cells[0];
}

void EveryN::rebuild(RecoveredItems* items, visitors::Recover& visitor) {
  if (visitor.cells == nullptr || visitor.instance == nullptr) return;
  values_.clear();
  ordinals_.clear();
  if (items != nullptr) {
    const bool ordinals = keepsOrdinals();
    values_.reserve(items->size());
    for (const auto& [ordinal, value] : *items) {
      values_.push_back(value);
      if (ordinals) ordinals_.push_back(ordinal);
    }
    // Numbering resumes past the highest recovered ordinal, so 4, 5 and 6 give 7 and a new row
    // does not overwrite an old one.
    if (!items->empty()) nextOrdinal_ = items->rbegin()->first + 1;
  }
  // Recovered items already have rows; counting them keeps writeRows from writing them again and
  // lets depersist remove them.
  persistedCount_ = values_.size();
}

}  // namespace com::veloq::zavuvivivu::esq
