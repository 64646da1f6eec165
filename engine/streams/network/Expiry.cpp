/*
 * Creates, copies, expires and persists the expiry records of window items. Expiring, discarding
 * and copying each take the whole interest list off the record and then hand its interests,
 * unlinked, to the nodes they name. A record's class follows from whether its instance is
 * persistent, and the static_casts here depend on creation and copying making that choice alike.
 * Writing and removing rows are tied together by the query's last written ordinal, which tells
 * whether an item's row can exist.
 */
#include "streams/network/Expiry.h"

#include <new>

#include "execution/MThread.h"
#include "platform/Pile.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/Node.h"
#include "streams/persistence/PersistentQuery.h"
#include "execution/GCState.h"

namespace com::veloq::zavuvivivu::esq {

Expiry::Expiry(Expiry* old, visitors::Mark<>& mark) {
  Interest* interest = old->takeInterests();
  while (interest != nullptr) {
    Interest* taken = interest;
    interest = interest->next;
    // The next interest has been saved by now; addInterest needs a null next on whatever it
    // appends.
    taken->next = nullptr;
    if (Interest* copy = taken->node->copyAndMarkInterest(taken, mark)) addInterest(copy);
  }
}

namespace {

// Whether instance is persistent, without the virtual call: the per-record
// paths (making and copying records) ask it once per item.
bool persistentInstance(const MThread& instance) { return instance.MThread::isPersistent(); }

}  // namespace

Expiry* Expiry::make(MThread& instance, Owner::Ref owner) {
  Pile& pile = *instance.getPile();
  if (!persistentInstance(instance)) return new (pile.get(sizeof(Expiry))) Expiry();
  PersistentQuery* query = owner ? owner->persistentQuery() : nullptr;
  // Without an owner or a query the ordinal is 0 and no query's count moves.
  const uint64_t ordinal = query != nullptr ? query->takeItemOrdinal() : 0;
  return new (pile.get(sizeof(PersistentExpiry))) PersistentExpiry(ordinal);
}

PersistentExpiry* PersistentExpiry::makeRecovered(MThread& instance, uint64_t ordinal) {
  // The ordinal is used as given; unlike make, this does not draw one from the query.
  return new (instance.getPile()->get(sizeof(PersistentExpiry))) PersistentExpiry(ordinal);
}

void Expiry::visit(Expiry*& slot, visitors::Mark<>& mark) {
  Expiry* old = slot;
  if (old == nullptr) return;
  // 0 and 1 are the walks' flags, never a copy's address.
  if (old->mark_ > 1) {
    // Another slot has already led here, so both share one copy. Copying again would give a record
    // without interests, since the first copy emptied old.
    slot = reinterpret_cast<Expiry*>(old->mark_);
    return;
  }
  GCState& state = mark.state;
  Pile& pile = visitors::copyPile(mark);
  Expiry* copy = nullptr;
  if (state.owner != nullptr && persistentInstance(*state.owner)) {
    copy = new (pile.get(sizeof(PersistentExpiry))) PersistentExpiry(static_cast<PersistentExpiry*>(old), mark);
  } else {
    copy = new (pile.get(sizeof(Expiry))) Expiry(old, mark);
  }
  // Left on the old record for later slots that point to it, which then take the early return
  // above.
  old->mark_ = reinterpret_cast<uint64_t>(copy);
  slot = copy;
}

void Expiry::reallyExpire(Network& network, Node* caller) {
  Interest* interest = takeInterests();
  while (interest != nullptr) {
    Interest* taken = interest;
    interest = interest->next;
    taken->next = nullptr;
    // With interests A, B, C and caller B, A is dropped, B clears caller and is dropped too, and C
    // is told.
    if (caller != nullptr) {
      if (taken->node == caller) caller = nullptr;
      continue;
    }
    taken->node->appendExpired(taken);
    taken->node->activateImpl(network);
  }
}

void Expiry::discard(MThread* instance, Owner::Ref owner, const StreamQueryDefinition::Input* input) {
  // A plain instance returns before the list is taken, so its record keeps its interests.
  if (instance == nullptr || !instance->isPersistent()) return;
  Interest* interest = takeInterests();
  while (interest != nullptr) {
    Interest* taken = interest;
    interest = interest->next;
    taken->next = nullptr;
    taken->node->discard(taken);
  }
  static_cast<PersistentExpiry*>(this)->depersist(owner, input);
}

// The body is visible only in this source file, so another visitor type needs its own
// instantiation below or linking fails. The loop reads next after the node's visit, so a visit
// must leave the interest linked.
template <class Visitor>
void Expiry::reallyApplyVisitor(Visitor& visitor) {
  for (Interest* interest = interests_; interest != nullptr; interest = interest->next) {
    interest->node->visitInterest(interest, visitor);
  }
}

template void Expiry::reallyApplyVisitor(visitors::ObjectRecovery&);
template void Expiry::reallyApplyVisitor(visitors::SetIndexRecursively&);
template void Expiry::reallyApplyVisitor(visitors::Persist&);
template void Expiry::reallyApplyVisitor(visitors::EstimateSizeCount&);
template void Expiry::reallyApplyVisitor(visitors::ReachesViaAny&);

void PersistentExpiry::depersist(Owner::Ref owner, const StreamQueryDefinition::Input* input) const {
  PersistentQuery* query = owner ? owner->persistentQuery() : nullptr;
  if (query == nullptr || input == nullptr || !input->persistData || input->persistData->windowTable == nullptr) {
    return;
  }
  // An item admitted after the last snapshot was never written.
  if (ordinal > query->lastWrittenItemOrdinal()) return;
  // With 7 as the last written ordinal, item 9 has returned above, while item 7 or 5 gets here and
  // has its row removed.
  persistence::StreamsItemHeader key(query->getObjId(), ordinal);
  input->persistData->windowTable->removeRow(key);
}

bool PersistentExpiry::writeRow(MThread* instance, PersistentQuery& query,
                                persistence::Table<persistence::StreamsItemHeader>& table, Owner* owner,
                                std::initializer_list<ZavuvivivuValue> lead) {
  const persistence::Schema& schema = table.getSchema();
  persistence::TypedValuesImpl<8, 1> row(schema.userTypes());
  row.checkSize(schema.userColumnCount());
  persistence::TypedValuesIterator cells{0, &row};
  visitors::Persist cellsOfItem{instance, &cells};
  // Owner, lead and interests all write through the same iterator, so the order of these calls
  // decides which column each cell lands in.
  if (owner != nullptr) owner->visitFromChild(cellsOfItem);
  for (ZavuvivivuValue cell : lead) cells.put(cell);
  // Bypasses applyVisitor, so writing a row neither tests nor sets the record's mark word.
  reallyApplyVisitor(cellsOfItem);
  // With five user columns, one owner cell, two lead cells and two interest cells bring index to
  // 5. One interest cell fewer stops at 4, and nothing is stored.
  if (cells.index != schema.userColumnCount()) return false;
  // Never lowered: writing item 3 again after item 7 leaves 7, so depersist still removes the row
  // of item 7.
  if (ordinal > query.lastWrittenItemOrdinal()) query.setLastWrittenItemOrdinal(ordinal);
  persistence::StreamsItemHeader key(query.getObjId(), ordinal);
  table.updateRow(key, std::move(row));
  return true;
}

}  // namespace com::veloq::zavuvivivu::esq
