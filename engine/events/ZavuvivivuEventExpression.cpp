#include "events/ZavuvivivuEventExpression.h"

#include <memory>

#include "execution/MThread.h"
#include "types/EventExpressionInfo.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

void MThread::addListener(EventExpression* listener) { listeners_.emplace_back(listener); }

ZavuvivivuEventExpression::ZavuvivivuEventExpression(ZavuvivivuTypeDependent* owner, MThread* instance, uint32_t index,
                                                     Context* context, bool registerWithInstance)
    : EventExpression(context, instance), owner_(owner), instance_(instance), index_(index) {
  if (registerWithInstance && instance != nullptr) instance->addListener(this);
}

Result<bool> ZavuvivivuEventExpression::trigger(vqtl::Vector<ZavuvivivuEvent*>& events) {
  // The listener keeps running once its action has completed.
  return owner_->trigger(index_, instance_, events, nullptr, *getContext()).then([](ZavuvivivuValue) {
    return Result<bool>(true);
  });
}

unsigned ZavuvivivuEventExpression::getNumberCoassignments() {
  EventExpressionInfo* info = getInfo();
  return info == nullptr ? 0 : static_cast<unsigned>(info->target.coassignSlots.count());
}

EventExpressionInfo* ZavuvivivuEventExpression::getInfo() {
  return owner_ != nullptr ? &owner_->getEventExpressionInfo(index_) : nullptr;
}

bool ZavuvivivuEventExpression::fieldIsWildcard(unsigned templateSlot, unsigned field) {
  EventExpressionInfo* info = getInfo();
  if (info == nullptr || templateSlot >= info->bitSets.count()) return false;
  const vqtl::BitSet& wildcards = info->bitSets[templateSlot];
  return field < wildcards.size() && wildcards.get(field);
}

void ZavuvivivuEventExpression::recoverValues(const persistence::TypedValuesImpl<8, 1>& row,
                                              persistence::RecoveredObjects*) {
  row_ = row;
}

void ZavuvivivuEventExpression::rebuildReferences(persistence::RecoveredObjects*) { ++referencesRebuilt_; }

}  // namespace com::veloq::zavuvivivu
