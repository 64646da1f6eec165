/*
 * Groups consecutive items of a lot into joined items and carries those through persistence,
 * collection and recovery. run handles departures first, then new groups. The sources' interests
 * lead to one shared JoinExpiry, so a walk can reach the same record more than once; the persisted
 * flag, enterWalk and the mark word keep its work from being done twice. Recovery takes two walks:
 * RecoverInterest gathers source records by ordinal, then Recover consumes them to rebuild the
 * joined items.
 */
#include "streams/joins/Joiner.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "execution/MThread.h"
#include "persistence/RecoveredData.h"
#include "execution/RecoveredObjects.h"
#include "persistence/RecoveryViewCache.h"
#include "platform/Pile.h"
#include "runtime/EngineLogger.h"
#include "runtime/JoinedItemHeader.h"
#include "runtime/ObjectCounter.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/FlowWriter.h"
#include "streams/persistence/PersistentQuery.h"
#include "streams/network/Query.h"
#include "execution/CorrObjBaseConstructorArgs.h"
#include "execution/GCState.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

using Row = persistence::TypedValuesImpl<8, 1>;
using JoinTable = persistence::Table<persistence::JoinedItemHeader>;

const StreamQueryDefinition* definitionOf(Owner* owner) {
  return owner != nullptr ? owner->query().definition() : nullptr;
}

// The join table of owner's query (null: none, or not persistent).
JoinTable* joinTableOf(Owner* owner) {
  const StreamQueryDefinition* definition = definitionOf(owner);
  if (owner == nullptr || owner->persistentQuery() == nullptr || definition == nullptr || !definition->persistData) {
    return nullptr;
  }
  return definition->persistData->joinTable.get();
}

// The rows of one query's joined items, gathered from the join table.
struct JoinedRows {
  // Keeps the record beside its cells, so that sorting by item order moves both together.
  struct Entry {
    JoinExpiry* joined;
    Row cells;
  };

  void recover(const persistence::JoinedItemHeader& header, Row&& row, JoinTable& table) {
    // Cell 0 holds the item order, so an empty row has no place in the replay; it is left out and
    // the other rows go on.
    if (row.size() < 1) {
      engineLog(logging::LoggingService::WARN, "Joined item row without its item order in table %s; skipping it",
                table.getSchema().getName().c_str());
      return;
    }
    JoinExpiry* joined = JoinExpiry::make(*instance, static_cast<int64_t>(header.leftItemId),
                                          static_cast<int64_t>(header.rightItemId), row[0].u);
    entries.push_back(Entry{joined, std::move(row)});
  }

  MThread* instance;
  std::vector<Entry> entries;
};

}  // namespace

// Without an owner or a query definition the width falls back to 2.
Joiner::Joiner(const create::spec::OneInOneOut& record)
    : NodeOfKind(record),
      joinWidth_(definitionOf(record.owner != nullptr ? record.owner->get() : nullptr) != nullptr
                     ? definitionOf(record.owner->get())->inputs.count()
                     : 2) {}

Result<void> Joiner::run(MThread& instance, Network& network) {
  const bool persistent = instance.isPersistent();
  for (Expiry::Interest* taken = takeExpired(); taken != nullptr;) {
    auto* interest = static_cast<JoinExpiry::Interest*>(taken);
    // The link is read before it is cleared, or the rest of the taken list would be lost.
    taken = taken->next;
    interest->next = nullptr;
    JoinExpiry* joined = interest->joinExpiry;
    if (joined == nullptr) continue;
    // The first source to leave takes the joined item with it; the other's
    // leaving later finds no interests left.
    if (joined->interests() != nullptr) joined->reallyExpire(network, nullptr);
    if (persistent) depersistExpiry(joined);
  }
  Flow* in = input().flow();
  // Departures were handled above even if no input came. A width of 0 must stop here, since the
  // loop below would never advance.
  if (in == nullptr || in->items().empty() || joinWidth_ == 0) return {};
  Flow::NodeToFlow::Writer out(output(), network);
  const bool writing = output().flow() != nullptr;
  Lot::Item* end = in->items().end;
  // Takes whole groups only: with width 2 and 5 items, groups start at 0 and 2, and the fifth item
  // joins nothing.
  for (Lot::Item* first = in->items().begin; first + joinWidth_ <= end; first += joinWidth_) {
    Lot::Join::iterator join{first, first + joinWidth_};
    // Made even without an output flow, so the sources get their interests and the order number
    // advances either way.
    JoinExpiry* joined = JoinExpiry::make(this, instance, network, join, nextItemOrder_++);
    if (!writing) continue;
    for (Lot::Item* item = join.first; item != join.next; ++item) out.append(item->value, joined);
  }
  return {};
}

void Joiner::discardImpl(JoinExpiry::Interest* interest) {
  if (interest->joinExpiry != nullptr) depersistExpiry(interest->joinExpiry);
}

void Joiner::depersistExpiry(JoinExpiry* joined) {
  if (!joined->persisted) return;
  JoinTable* table = joinTableOf(owner());
  if (table == nullptr) return;
  // Must hold the same three values as the key in the Persist walk, or the removal would miss the
  // row.
  persistence::JoinedItemHeader key(owner()->persistentQuery()->getObjId(),
                                    static_cast<uint64_t>(joined->leftItemId),
                                    static_cast<uint64_t>(joined->rightItemId));
  table->removeRow(key);
}

void Joiner::visitInterestImpl(JoinExpiry::Interest* interest, visitors::Persist& visitor) {
  JoinExpiry* joined = interest->joinExpiry;
  // A pair is reached through both sources: once the first visit has written the row, the second
  // returns here. An item that no node holds stays unwritten.
  if (joined == nullptr || joined->persisted || joined->interests() == nullptr) return;
  JoinTable* table = joinTableOf(owner());
  if (table == nullptr) return;
  const persistence::Schema& schema = table->getSchema();
  Row row(schema.userTypes());
  row.checkSize(schema.userColumnCount());
  persistence::TypedValuesIterator cells{0, &row};
  // The item order has to be the first cell: recovery reads it from row[0] and starts the nodes
  // behind at cell 1.
  cells.put(ZavuvivivuValue::fromInt(static_cast<int64_t>(joined->itemOrder)));
  visitors::Persist ofJoined{visitor.instance, &cells};
  joined->reallyApplyVisitor(ofJoined);
  // A row without all its cells could not be read back.
  if (cells.index != schema.userColumnCount()) return;
  // Set only once the row is known to be complete, so an item whose cells fell short stays
  // unmarked and a later walk can try again.
  joined->persisted = true;
  persistence::JoinedItemHeader key(owner()->persistentQuery()->getObjId(),
                                    static_cast<uint64_t>(joined->leftItemId),
                                    static_cast<uint64_t>(joined->rightItemId));
  table->updateRow(key, std::move(row));
}


void Joiner::visitInterestImpl(JoinExpiry::Interest* interest, visitors::EstimateSizeCount& visitor) {
  const std::string name = estimateName();
  visitor.counter.addObject(name, sizeof(JoinExpiry::Interest));
  // A pair adds two interests to the estimate but its shared record only once.
  if (interest->joinExpiry != nullptr && enterWalk(*interest->joinExpiry, visitor)) {
    interest->joinExpiry->reallyApplyVisitor(visitor);
    visitor.counter.addObject(name, sizeof(JoinExpiry));
  }
}

void Joiner::applyVisitorImpl(visitors::EstimateSizeCount& visitor) {
  NodeOfKind::applyVisitorImpl(visitor);
  visitor.counter.addObject(estimateName(), sizeof(Joiner));
}

Expiry::Interest* Joiner::copyAndMarkInterestImpl(JoinExpiry::Interest* interest, visitors::Mark<>& mark) {
  JoinExpiry* joined = interest->joinExpiry;
  if (joined == nullptr) return nullptr;
  Pile& pile = visitors::copyPile(mark);
  JoinExpiry* copy = nullptr;
  // 0 and 1 are the walks' flags, never a copy's address.
  if (joined->markWord() > 1) {
    // Another source's interest already had the record copied; reusing that copy keeps all sources
    // feeding one joined item.
    copy = reinterpret_cast<JoinExpiry*>(joined->markWord());
  } else {
    copy = new (pile.get(sizeof(JoinExpiry))) JoinExpiry(joined, mark);
    joined->setMarkWord(reinterpret_cast<uint64_t>(copy));
  }
  // The copy took over the interests of the nodes behind. If it has none, no node holds the joined
  // item and its source needs no interest either.
  if (copy->interests() == nullptr) return nullptr;
  auto* kept = new (pile.get(sizeof(JoinExpiry::Interest))) JoinExpiry::Interest();
  kept->node = this;
  kept->joinExpiry = copy;
  return kept;
}

void Joiner::applyVisitorImpl(RecoverInterest& visitor) {
  if (visitor.expiry == nullptr || visitor.recovered == nullptr) return;
  const auto ordinal = static_cast<int64_t>(static_cast<PersistentExpiry*>(visitor.expiry)->ordinal);
  visitor.recovered->data().get<RecoveredSources>(this)[ordinal] = visitor.expiry;
}

void Joiner::applyVisitorImpl(visitors::Recover& visitor) {
  RecoveredSources sources;
  if (visitor.recovered != nullptr && visitor.recovered->data().contains(this)) {
    // Taken out and erased before the checks below, so the gathered map does not linger when there
    // is no join table to read.
    sources = std::move(visitor.recovered->data().get<RecoveredSources>(this));
    visitor.recovered->data().erase(this);
  }
  const StreamQueryDefinition* definition = definitionOf(owner());
  if (visitor.instance == nullptr || definition == nullptr || !definition->persistData ||
      definition->persistData->joinTable == nullptr || owner()->persistentQuery() == nullptr) {
    return;
  }
  MThread& instance = *visitor.instance;
  persistence::RecoveryViewCache ownViews;
  persistence::RecoveryViewCache& views = visitor.recovered != nullptr ? visitor.recovered->views() : ownViews;
  JoinedRows rows{&instance, {}};
  views.getByHeader(definition->persistData->joinTable, 0).recoverObjects(rows, owner()->persistentQuery()->getObjId());
  std::stable_sort(rows.entries.begin(), rows.entries.end(),
                   [](const JoinedRows::Entry& a, const JoinedRows::Entry& b) {
                     return a.joined->itemOrder < b.joined->itemOrder;
                   });
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  uint64_t next = 0;
  for (JoinedRows::Entry& entry : rows.entries) {
    JoinExpiry* joined = entry.joined;
    persistence::TypedValuesIterator cells{1, &entry.cells};  // past "+item-order"
    RecoverInterest item{&owner()->query(), &cells, &args, visitor.recovered, joined, 0, 0, nullptr};
    output().visitDownstream(item);
    // For a row naming ordinals 3 and 8, the records found under 3 and 8 each get an interest on
    // joined, so run can react to either one leaving.
    for (const int64_t source : {joined->leftItemId, joined->rightItemId}) {
      auto found = sources.find(source);
      if (found != sources.end()) found->second->addInterest(JoinExpiry::makeInterest(instance, this, joined));
    }
    // Rows with orders 4 and 7 leave next at 8, so new items sort after recovered ones; without
    // rows it stays 0.
    next = std::max(next, joined->itemOrder + 1);
  }
  nextItemOrder_ = next;
}

}  // namespace com::veloq::zavuvivivu::esq
