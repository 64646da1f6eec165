/*
 * Turns a lot into keyed entries first and writes output only afterwards, so a later item can
 * still replace an earlier one of its key. run clears expired interests and leftovers, then
 * runFrom evaluates the keys one by one, and processKey puts a Pending entry into records_ and a
 * place into pending_. Once every key is known, processPending turns the surviving entries into
 * Records and writes their items. Map entries and interests point at each other, so code that
 * replaces one side has to update the other.
 */
#include "streams/keys/Unique.h"

#include <new>
#include <string>
#include <type_traits>

#include "execution/MThread.h"
#include "platform/Pile.h"
#include "execution/RecoveredObjects.h"
#include "runtime/ObjectCounter.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Query.h"
#include "streams/network/ValueVisits.h"
#include "execution/GCState.h"

namespace com::veloq::zavuvivivu::esq {

using UniqueDetails::Interest;
using UniqueDetails::Pending;
using UniqueDetails::Record;

namespace {

// A record without an input gives null here, so the two initialisers that need the action do not
// each test for it.
const ZavuvivivuAction* keyActionOf(const create::spec::Input& record) {
  return record.input != nullptr ? record.input->uniqueKeyAction : nullptr;
}

}  // namespace

Unique::Unique(const create::spec::Input& record)
    : NodeOfKind(record),
      keyAction_(keyActionOf(record), record.params != nullptr ? record.params->storage() : nullptr),
      records_(StreamQueryDefinition::returnTypeOf(keyActionOf(record))),
      partitioned_(record.input != nullptr && record.input->partitionKeyAction != nullptr),
      input_(record.input) {}

Unique::~Unique() { records_.clear(); }

Interest* Unique::makeInterest(MThread& instance) {
  auto* interest = new (instance.getPile()->get(sizeof(Interest))) Interest();
  interest->node = this;
  // The map's end marks an interest that holds no key; the real entry is set only once the map has
  // one.
  interest->entry = records_.end();
  return interest;
}

void Unique::handleExpiries() {
  for (Expiry::Interest* taken = takeExpired(); taken != nullptr;) {
    auto* interest = static_cast<Interest*>(taken);
    // The link is read before it is cut below; the other way round the loop would stop after one
    // interest.
    taken = taken->next;
    interest->next = nullptr;
    if (interest->entry == records_.end()) continue;
    // Only the key's live item frees it: a newer item of the key took the
    // entry over otherwise.
    Record* live = boost::get<Record>(&interest->entry->second);
    if (live != nullptr && live->interest == interest) records_.erase(interest->entry);
    // Erasing makes the iterator invalid, so the interest goes back to the end mark, which relink
    // and interestCells test before they follow it.
    interest->entry = records_.end();
  }
}

void Unique::abandonPending() {
  for (const Slot& slot : pending_) {
    if (slot.entry == records_.end()) continue;
    if (boost::get<Pending>(&slot.entry->second) != nullptr) records_.erase(slot.entry);
  }
  pending_.clear();
}

Result<void> Unique::run(MThread& instance, Network& network) {
  // Expired interests go first, so that a key whose item has left is free before the new items
  // look it up.
  handleExpiries();
  // Left by a run that failed or whose continuation was dropped.
  abandonPending();
  Flow* in = input().flow();
  if (in == nullptr || in->items().empty()) {
    // Needed even with nothing to write: the expiries above may have freed the last key, and a
    // partition's node then has to queue itself.
    processPending(network);
    return {};
  }
  try {
    return runFrom(instance, network, in->items().begin, in->items().end);
  } catch (...) {
    abandonPending();
    throw;
  }
}

Result<void> Unique::runFrom(MThread& instance, Network& network, const Lot::Item* item, const Lot::Item* end) {
  for (; item != end; ++item) {
    Result<void> r = processItem(instance, network, item);
    if (r.isDone()) continue;
    // The rest of the lot waits for the suspended key.
    return r.then([this, instance = &instance, network = &network, next = item + 1, end]() {
      // The suspended item is finished by the continuation in processItem, so the rest starts one
      // further on. next and end point into the lot, whose items must therefore outlive the
      // suspension. Only the call that reaches end gets to processPending.
      return runFrom(*instance, *network, next, end);
    });
  }
  processPending(network);
  return {};
}

Result<void> Unique::processItem(MThread& instance, Network& network, const Lot::Item* item) {
  return keyAction_.evaluateOn(instance, item->value).then(
      [this, instance = &instance, network = &network, item](ZavuvivivuValue key) -> Result<void> {
        processKey(*network, *instance, key, item);
        return {};
      });
}

void Unique::processKey(Network& network, MThread& instance, ZavuvivivuValue key, const Lot::Item* item) {
  if (item->expiry == nullptr) {
    pending_.push_back(Slot{records_.end(), item});
    return;
  }
  Interest* interest = makeInterest(instance);
  // The size before the push_back below is the index this item's slot will get. A push in between
  // would break the match that processPending makes on position.
  const Pending pending{item, interest, pending_.size()};
  auto [at, made] = records_.findOrCreate(&instance, key, true, pending);
  if (!made) {
    // An earlier pending item of the key is superseded by the place moving
    // on; a live one leaves now.
    if (Record* live = boost::get<Record>(&at->second)) expire(network, instance, *live);
    // Overwritten only after expire, which works on the Record inside this same entry.
    at->second = pending;
  }
  pending_.push_back(Slot{at, nullptr});
  interest->entry = at;
}

void Unique::expire(Network& network, MThread& instance, Record& record) {
  if (record.expiry->interests() != nullptr) {
    record.expiry->reallyExpire(network, this);
    if (instance.isPersistent()) static_cast<PersistentExpiry*>(record.expiry)->depersist(owner(), input_);
  }
  // If this interest later comes back through takeExpired, handleExpiries passes over it and
  // leaves the entry to the key's newer item.
  record.interest->entry = records_.end();
}

void Unique::processPending(Network& network) {
  {
    // The inner block ends the writer's life before the node may queue itself for deletion.
    Flow::NodeToFlow::Writer out(output(), network);
    for (uint64_t i = 0; i < pending_.size(); ++i) {
      const Slot& slot = pending_[i];
      if (slot.entry == records_.end()) {
        out.append(*slot.item);
        continue;
      }
      const Pending* pending = boost::get<Pending>(&slot.entry->second);
      // For keys A, B, A the entry of A ends with position 2, so place 0 is passed over and the
      // second and third items are written. The interest of the first is never added to its
      // expiry.
      if (pending == nullptr || pending->position != i) continue;
      // Copied out now, because assigning the Record below destroys the Pending that this pointer
      // leads into, and item is still needed after it.
      const Lot::Item* item = pending->item;
      item->expiry->addInterest(pending->interest);
      slot.entry->second = Record{item->expiry, pending->interest};
      out.append(*item);
    }
    pending_.clear();
    // Takes interests that expired during this run, so that the test for an empty map below counts
    // only keys still held.
    handleExpiries();
  }
  if (partitioned_ && records_.empty()) queueForDeletion(network);
}

void Unique::relink(Interest* from, Interest* to) {
  if (from->entry == records_.end()) return;
  UniqueDetails::Entry& entry = from->entry->second;
  if (Record* live = boost::get<Record>(&entry)) {
    // An entry that already names another item's interest keeps it; only the interest being
    // replaced is swapped.
    if (live->interest == from) live->interest = to;
  } else if (Pending* pending = boost::get<Pending>(&entry)) {
    if (pending->interest == from) pending->interest = to;
  }
}

Expiry::Interest* Unique::copyAndMarkInterestImpl(Interest* interest, visitors::Mark<>& mark) {
  Pile& pile = visitors::copyPile(mark);
  auto* copy = new (pile.get(sizeof(Interest))) Interest();
  copy->node = interest->node;
  // The map itself does not move, so the iterator stays good in the copy. Without the relink that
  // follows, handleExpiries would compare the copy with the old address and never free the key.
  copy->entry = interest->entry;
  relink(interest, copy);
  return copy;
}

bool Unique::interestCells(Interest& interest, std::array<ZavuvivivuValue, 1>& cells) {
  if (interest.entry == records_.end()) return false;
  cells = {interest.entry->first};
  return true;
}

bool Unique::writesOwnerCells() const { return input_ == nullptr || input_->retainAction == nullptr; }

template <class Visitor>
void Unique::visitEntries(Visitor& visitor) {
  for (auto& [key, entry] : records_) {
    // A collection keeps each key's content, so the map's order holds.
    visitValue(visitor, records_.keyType(), const_cast<ZavuvivivuValue&>(key));
    if (Record* live = boost::get<Record>(&entry)) {
      nodestate::visitExpiry(visitor, live->expiry);
    } else if constexpr (std::is_same_v<Visitor, visitors::Mark<>>) {
      if (Pending* pending = boost::get<Pending>(&entry)) {
        // Not registered yet: only this entry reaches the record.
        pending->interest = static_cast<Interest*>(copyAndMarkInterestImpl(pending->interest, visitor));
      }
    }
  }
}

// The template's body is in this file while RecordsWalk calls it from the header, so a further
// visitor type needs a line here to link.
template void Unique::visitEntries(visitors::Mark<>&);
template void Unique::visitEntries(visitors::SetIndexRecursively&);
template void Unique::visitEntries(visitors::ObjectRecovery&);
template void Unique::visitEntries(visitors::ReachesViaAny&);
template void Unique::visitEntries(visitors::EstimateSizeCount&);

void Unique::applyVisitorImpl(visitors::EstimateSizeCount& visitor) {
  NodeOfKind::applyVisitorImpl(visitor);
  visitor.counter.addObject(estimateName(),
                            sizeof(Unique) + records_.size() * (sizeof(ZavuvivivuValue) + sizeof(UniqueDetails::Entry)));
}

void Unique::recoveredItem(const std::array<ZavuvivivuValue, 1>& cells, RecoverInterest& visitor) {
  const ZavuvivivuValue key = cells[0];
  Owner* owner = this->owner();
  MThread* instance = owner != nullptr ? owner->query().instance() : nullptr;
  // Checked before an interest is made: without an expiry to hang on or an instance to allocate
  // from, the row claims no key.
  if (visitor.expiry == nullptr || instance == nullptr) return;
  Interest* interest = makeInterest(*instance);
  // The recovered key already belongs to the instance.
  auto [at, made] = records_.findOrCreate(instance, key, false, Record{visitor.expiry, interest});
  if (!made) {
    // Two recovered items under one key: the later row holds it.
    if (Record* live = boost::get<Record>(&at->second)) live->interest->entry = records_.end();
    at->second = Record{visitor.expiry, interest};
  }
  interest->entry = at;
  visitor.expiry->addInterest(interest);
}

}  // namespace com::veloq::zavuvivivu::esq
