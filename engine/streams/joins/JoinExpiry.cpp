/*
 * Builds the expiry record shared by the items of one join, from live input or from a stored row.
 * The live make also hangs an interest on each source's record; after the row-reading make, the
 * caller adds them through makeInterest. Every interest points at the joined record, which is how
 * a joiner gets from a departing source to the item it fed.
 */
#include "streams/joins/JoinExpiry.h"

#include <new>

#include "execution/MThread.h"
#include "platform/Pile.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

// The ordinal of a source item's record, a persistent one (0 for an
// item without one).
int64_t ordinalOf(const Lot::Item& item) {
  if (item.expiry == nullptr) return 0;
  return static_cast<int64_t>(static_cast<const PersistentExpiry*>(item.expiry)->ordinal);
}

}  // namespace

JoinExpiry::JoinExpiry(JoinExpiry* old, visitors::Mark<>& mark)
    : Expiry(old, mark),
      leftItemId(old->leftItemId),
      rightItemId(old->rightItemId),
      itemOrder(old->itemOrder),
      persisted(old->persisted) {}

JoinExpiry::Interest* JoinExpiry::makeInterest(MThread& instance, Node* joiner, JoinExpiry* joined) {
  auto* interest = new (instance.getPile()->get(sizeof(Interest))) Interest();
  interest->node = joiner;
  interest->joinExpiry = joined;
  return interest;
}

JoinExpiry* JoinExpiry::make(Node* joiner, MThread& instance, Network& /*network*/, Lot::Join::iterator& join,
                             uint64_t order) {
  auto* joined = new (instance.getPile()->get(sizeof(JoinExpiry))) JoinExpiry();
  joined->itemOrder = order;
  // ordinalOf reads a record as a PersistentExpiry, so it runs only for a persistent instance.
  if (instance.isPersistent()) {
    // A join of one item names that item as both left and right.
    const Lot::Item* second = join.first + 1 < join.next ? join.first + 1 : join.first;
    joined->leftItemId = ordinalOf(*join.first);
    joined->rightItemId = ordinalOf(*second);
  }
  for (Lot::Item* item = join.first; item != join.next; ++item) {
    if (item->expiry != nullptr) item->expiry->addInterest(makeInterest(instance, joiner, joined));
  }
  return joined;
}

JoinExpiry* JoinExpiry::make(MThread& instance, int64_t left, int64_t right, uint64_t order) {
  auto* joined = new (instance.getPile()->get(sizeof(JoinExpiry))) JoinExpiry();
  joined->leftItemId = left;
  joined->rightItemId = right;
  joined->itemOrder = order;
  joined->persisted = true;
  return joined;
}

}  // namespace com::veloq::zavuvivivu::esq
