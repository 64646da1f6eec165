/*
 * Pairs the items of two inputs without comparing keys. A run first drops what expired, then
 * passes each input's lot through processInput with its own held list and the opposite one. Each
 * held item has an interest on its expiry record that stores its list position, so an expired item
 * is erased without a search. On recovery, recoveredItem gathers items by join order, and rebuild
 * then refills both lists and the order counter from them.
 */
#include "streams/joins/CrossJoin.h"

#include <algorithm>
#include <new>
#include <string>

#include "execution/MThread.h"
#include "persistence/RecoveredData.h"
#include "execution/RecoveredObjects.h"
#include "platform/Pile.h"
#include "runtime/ObjectCounter.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Query.h"
#include "execution/GCState.h"

namespace com::veloq::zavuvivivu::esq::Cross {

namespace {

// Null when the owner, the definition or the input is absent. With one input defined, input 1
// fails the count check (1 <= 1) instead of indexing past the end.
ZavuvivivuType* itemTypeOf(const create::spec::TwoInOneOut& record, unsigned input) {
  Owner* owner = record.owner != nullptr ? record.owner->get() : nullptr;
  const StreamQueryDefinition* definition = owner != nullptr ? owner->query().definition() : nullptr;
  if (definition == nullptr || definition->inputs.count() <= input) return nullptr;
  return definition->inputs[input].itemType;
}

}  // namespace

Join::Join(const create::spec::TwoInOneOut& record) : NodeOfKind(record) {
  side0_.itemType = itemTypeOf(record, 0);
  side1_.itemType = itemTypeOf(record, 1);
}

JoinInterest* Join::makeInterest(MThread& instance, bool onSide0, list::iterator position) {
  auto* interest = new (instance.getPile()->get(sizeof(JoinInterest))) JoinInterest();
  interest->node = this;
  interest->onSide0 = onSide0;
  interest->position = position;
  return interest;
}

Result<void> Join::run(MThread& instance, Network& network) {
  Flow::NodeToFlow::Writer out(output(), network);
  mutating();
  for (Expiry::Interest* taken = takeExpired(); taken != nullptr;) {
    auto* interest = static_cast<JoinInterest*>(taken);
    // Advance before next is cleared, or the rest of the expired chain would be lost.
    taken = taken->next;
    interest->next = nullptr;
    side(interest->onSide0).held.erase(interest->position);
  }
  if (Flow* in = input0().flow()) {
    // Side 1 does not yet hold this run's input-1 items here. With a held on side 0, x on side 1,
    // and lots b and y, this call writes (b, x) and the later one (a, y) and (b, y).
    processInput(network, instance, in->items(), side0_.held, side1_.held, true, out);
  } else if (side0_.held.empty()) {
    queueForDeletion(network);
    return {};
  }
  if (Flow* in = input1().flow()) {
    processInput(network, instance, in->items(), side1_.held, side0_.held, false, out);
  } else if (side1_.held.empty()) {
    queueForDeletion(network);
  }
  return {};
}

void Join::processInput(Network& /*network*/, MThread& instance, Lot& lot, list& own, list& other, bool onSide0,
                        Flow::NodeToFlow::Writer& out) {
  const bool writing = output().flow() != nullptr;
  for (const Lot::Item* item = lot.begin; item != lot.end; ++item) {
    if (writing) {
      for (const Lot::Item& partner : other) {
        out.append(onSide0 ? *item : partner);
        out.append(onSide0 ? partner : *item);
      }
    }
    // Every item behind a window has a record (joins over unbounded
    // windows are refused); one without could never leave, so it pairs
    // with what is held but is not held itself.
    if (item->expiry == nullptr) continue;
    own.push_back(*item);
    // The interest keeps this iterator until the item expires; std::list leaves it valid while
    // other elements are added or erased.
    item->expiry->addInterest(makeInterest(instance, onSide0, std::prev(own.end())));
  }
}

uint64_t Join::recoverSide(bool onSide0, RecDS& data) {
  std::map<uint64_t, Lot::Item>& items = data.items[onSide0 ? 0 : 1];
  Owner* owner = this->owner();
  MThread* instance = owner != nullptr ? owner->query().instance() : nullptr;
  list& held = side(onSide0).held;
  uint64_t next = 0;
  for (auto& [order, item] : items) {
    // The map ascends, so the last pass leaves the largest order plus one. Items skipped below
    // still count, and an empty side gives 0.
    next = order + 1;
    if (instance == nullptr || item.expiry == nullptr) continue;
    held.push_back(item);
    item.expiry->addInterest(makeInterest(*instance, onSide0, std::prev(held.end())));
  }
  return next;
}

bool Join::interestCells(JoinInterest& interest, std::array<ZavuvivivuValue, 2>& cells) {
  // Each call uses up a number from the counter both sides share, so the order reflects when the
  // cells were asked for, not when the item arrived.
  cells = {interest.position->value, ZavuvivivuValue::fromInt(static_cast<int64_t>(nextJoinOrder_++))};
  return true;
}

Expiry::Interest* Join::copyAndMarkInterestImpl(JoinInterest* interest, visitors::Mark<>& mark) {
  return copyJoinInterest(*interest, mark);
}

void Join::applyVisitorImpl(visitors::EstimateSizeCount& visitor) {
  NodeOfKind::applyVisitorImpl(visitor);
  const std::string name = estimateName();
  const uint64_t held = side0_.held.size() + side1_.held.size();
  // A list element: its two links and the item.
  visitor.counter.addObject(name, held * (2 * sizeof(void*) + sizeof(Lot::Item)));
  visitor.counter.addObject(name, sizeof(Join));
}

void Join::recoveredItem(const std::array<ZavuvivivuValue, 2>& cells, RecoverInterest& visitor) {
  if (visitor.recovered == nullptr || visitor.input > 1) return;
  const auto [value, order] = cells;
  nodestate::gathered<RecDS>(visitor, this).items[visitor.input][static_cast<uint64_t>(order.i)] =
      Lot::Item{value, visitor.expiry};
}

void Join::rebuild(RecDS* data, visitors::Recover& /*visitor*/) {
  if (data == nullptr) return;
  const uint64_t next0 = recoverSide(true, *data);
  const uint64_t next1 = recoverSide(false, *data);
  // Orders 3 and 7 on side 0 and 5 on side 1 give 8 and 6, so numbering resumes at 8.
  nextJoinOrder_ = std::max(next0, next1);
}

}  // namespace com::veloq::zavuvivivu::esq::Cross
