/*
 * Joins two inputs on equal keys, where computing a key may suspend. A run erases expired items,
 * then takes input 0 through Side::process, processFrom, processInput and processOutput, and
 * afterwards input 1 the same way. Each side holds its items in a map by key, and a new item is
 * matched against the other side's map. Whenever a key is not ready, the remaining work moves into
 * a continuation that carries a copy of the Context, so what that points to must outlive the wait.
 * Recovery gathers keys and items by join order before rebuild refills both maps.
 */
#include "streams/joins/EquiJoin.h"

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

namespace com::veloq::zavuvivivu::esq::Equi {

namespace {

// Null when the owner, the definition or the input is absent; otherwise the pointer refers into
// the definition, which keeps ownership.
const StreamQueryDefinition::Input* inputOf(const create::spec::TwoInOneOut& record, unsigned input) {
  Owner* owner = record.owner != nullptr ? record.owner->get() : nullptr;
  const StreamQueryDefinition* definition = owner != nullptr ? owner->query().definition() : nullptr;
  if (definition == nullptr || definition->inputs.count() <= input) return nullptr;
  return &definition->inputs[input];
}

}  // namespace

// Inside the initializers keyAction means the parameter, not the member of the same name, so held
// takes its key type from the raw action.
Join::Side::Side(const ZavuvivivuAction* keyAction, Params::Storage* storage, ZavuvivivuType* itemType)
    : keyAction(keyAction, storage), itemType(itemType), held(StreamQueryDefinition::returnTypeOf(keyAction)) {}

namespace {

const ZavuvivivuAction* keyActionOf(const create::spec::TwoInOneOut& record, unsigned input) {
  const StreamQueryDefinition::Input* in = inputOf(record, input);
  return in != nullptr ? in->joinKeyAction : nullptr;
}

ZavuvivivuType* itemTypeOf(const create::spec::TwoInOneOut& record, unsigned input) {
  const StreamQueryDefinition::Input* in = inputOf(record, input);
  return in != nullptr ? in->itemType : nullptr;
}

Params::Storage* storageOf(const create::spec::TwoInOneOut& record) {
  return record.params != nullptr ? record.params->storage() : nullptr;
}

}  // namespace

Join::Join(const create::spec::TwoInOneOut& record)
    : NodeOfKind(record),
      side0_(keyActionOf(record, 0), storageOf(record), itemTypeOf(record, 0)),
      side1_(keyActionOf(record, 1), storageOf(record), itemTypeOf(record, 1)) {}

JoinInterest* Join::makeInterest(MThread& instance, bool onSide0, Held::iterator position) {
  auto* interest = new (instance.getPile()->get(sizeof(JoinInterest))) JoinInterest();
  interest->node = this;
  interest->onSide0 = onSide0;
  interest->position = position;
  return interest;
}

Result<void> Join::run(MThread& instance, Network& network) {
  mutating();
  for (Expiry::Interest* taken = takeExpired(); taken != nullptr;) {
    auto* interest = static_cast<JoinInterest*>(taken);
    // Step on before next is cleared below, or the remaining expired interests would be
    // unreachable.
    taken = taken->next;
    interest->next = nullptr;
    side(interest->onSide0).held.erase(interest->position);
  }
  const Context context{this, &instance, &side1_, true, &network};
  Result<bool> r0 = side0_.process(context, false, input0());
  if (r0.isDone()) return runInput1(instance, network, r0.value());
  // Input 1 starts only once input 0's whole lot is held, so its items can match those that
  // arrived in the same run. The references are captured as pointers because the continuation can
  // run after this call has returned.
  return r0.then([this, instance = &instance, network = &network](bool done0) {
    return runInput1(*instance, *network, done0);
  });
}

Result<void> Join::runInput1(MThread& instance, Network& network, bool r0) {
  const Context context{this, &instance, &side0_, false, &network};
  // r0 goes in as the starting verdict: a live input 1 hands it back unchanged, while a missing
  // flow replaces it with whether side 1 is empty.
  Result<bool> r1 = side1_.process(context, r0, input1());
  if (r1.isDone()) {
    seppuku(r1.value(), network);
    return {};
  }
  return r1.then([this, network = &network](bool doomed) -> Result<void> {
    seppuku(doomed, *network);
    return {};
  });
}

void Join::seppuku(bool doomed, Network& network) {
  if (doomed) queueForDeletion(network);
}

// The result tells whether the join may be deleted as far as this side can say. Without a flow
// that is true once nothing is held; with one, b passes through, whether or not the lot has items.
Result<bool> Join::Side::process(const Context& context, bool b, Flow::FlowToNode& link) {
  Flow* in = link.flow();
  if (in == nullptr) return held.empty();
  if (in->items().empty()) return b;
  return processFrom(context, b, in->items().begin, in->items().end);
}

// Takes the items strictly in lot order. If the second of three suspends, the first is already
// paired, and the continuation calls this again from the third. The item and end pointers reach
// into the lot, which must therefore stay in place until then.
Result<bool> Join::Side::processFrom(const Context& context, bool b, const Lot::Item* item, const Lot::Item* end) {
  for (; item != end; ++item) {
    Result<void> r = processInput(context, item);
    if (r.isDone()) continue;
    // The rest of the lot waits for the suspended key.
    return r.then([this, context, b, next = item + 1, end]() { return processFrom(context, b, next, end); });
  }
  return b;
}

Result<void> Join::Side::processInput(const Context& context, const Lot::Item* item) {
  return keyAction.evaluateOn(*context.instance, item->value)
      .then([this, context, item](ZavuvivivuValue key) -> Result<void> {
        processOutput(context, key, *item);
        return {};
      });
}

void Join::Side::processOutput(const Context& context, ZavuvivivuValue key, const Lot::Item& item) {
  // Every item behind a window has a record (joins over unbounded windows
  // are refused); one without could never leave, so it pairs with what is
  // held but is not held itself.
  if (item.expiry != nullptr) {
    // The interest keeps this position for the later erase, so held must leave it valid while
    // other entries come and go. The flag is true for a key fresh from the key action; recoverSide
    // passes false.
    const Held::iterator at = held.create(*context.instance, key, true, item);
    item.expiry->addInterest(context.join->makeInterest(*context.instance, context.onSide0, at));
  }
  // Only the run of equal keys is visited. If the other side holds x and y under key 5, a new item
  // with key 5 writes two pairs, and one with key 6 writes none.
  for (auto [partner, last] = context.other->held.equal_range(key); partner != last; ++partner) {
    context.writeOut(item, partner->second);
  }
}

void Join::Context::writeOut(const Lot::Item& item, const Lot::Item& partner) const {
  // The writer lives for one pair and is built from the context's pointers, so no writer is
  // carried across a suspended key.
  Flow::NodeToFlow::Writer out(join->output(), *network);
  out.append(onSide0 ? item : partner);
  out.append(onSide0 ? partner : item);
}

uint64_t Join::recoverSide(bool onSide0, RecDS& data) {
  const unsigned input = onSide0 ? 0 : 1;
  Owner* owner = this->owner();
  MThread* instance = owner != nullptr ? owner->query().instance() : nullptr;
  Held& held = side(onSide0).held;
  uint64_t next = 0;
  for (auto& [order, key] : data.keys[input]) {
    // Counted before the checks below, so an order whose item cannot be held again is still not
    // reissued. Keys ascend by order, which makes the last value the highest plus one.
    next = order + 1;
    auto item = data.items[input].find(order);
    if (instance == nullptr || item == data.items[input].end() || item->second.expiry == nullptr) continue;
    // The key read back is already the instance's own value.
    const Held::iterator at = held.create(*instance, key, false, item->second);
    item->second.expiry->addInterest(makeInterest(*instance, onSide0, at));
  }
  return next;
}

bool Join::interestCells(JoinInterest& interest, std::array<ZavuvivivuValue, 3>& cells) {
  // Taking an order advances the counter shared by both sides, so asking twice for the same item
  // yields two different orders.
  cells = {interest.position->second.value, interest.position->first.key,
           ZavuvivivuValue::fromInt(static_cast<int64_t>(nextJoinOrder_++))};
  return true;
}

Expiry::Interest* Join::copyAndMarkInterestImpl(JoinInterest* interest, visitors::Mark<>& mark) {
  return copyJoinInterest(*interest, mark);
}

void Join::applyVisitorImpl(visitors::EstimateSizeCount& visitor) {
  NodeOfKind::applyVisitorImpl(visitor);
  const std::string name = estimateName();
  // A multimap entry: its tree links and colour, the key and the item.
  constexpr uint64_t kEntry = 4 * sizeof(void*) + sizeof(ZavuvivivuValueMapBase::MultiKey) + sizeof(Lot::Item);
  visitor.counter.addObject(name, (side0_.held.size() + side1_.held.size()) * kEntry);
}

void Join::recoveredItem(const std::array<ZavuvivivuValue, 3>& cells, RecoverInterest& visitor) {
  if (visitor.recovered == nullptr || visitor.input > 1) return;
  const auto [value, key, order] = cells;
  RecDS& data = nodestate::gathered<RecDS>(visitor, this);
  // The same order indexes both maps, which is how recoverSide finds the item belonging to a key.
  // A repeated order on one input overwrites the earlier entry.
  const auto at = static_cast<uint64_t>(order.i);
  data.items[visitor.input][at] = Lot::Item{value, visitor.expiry};
  data.keys[visitor.input][at] = key;
}

void Join::rebuild(RecDS* data, visitors::Recover& /*visitor*/) {
  if (data == nullptr) return;
  const uint64_t next0 = recoverSide(true, *data);
  const uint64_t next1 = recoverSide(false, *data);
  // A side with nothing recovered returns 0, so the other side's value decides; with 0 and 4
  // numbering resumes at 4.
  nextJoinOrder_ = std::max(next0, next1);
}

}  // namespace com::veloq::zavuvivivu::esq::Equi
