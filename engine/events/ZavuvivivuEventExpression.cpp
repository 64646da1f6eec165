#include "events/ZavuvivivuEventExpression.h"

#include <memory>

#include "execution/MThread.h"

namespace com::veloq::zavuvivivu {

void MThread::addListener(EventExpression* listener) { listeners_.emplace_back(listener); }

ZavuvivivuEventExpression::ZavuvivivuEventExpression(ZavuvivivuTypeDependent* owner, MThread* instance, uint32_t index,
                                                     Context* context, bool registerWithInstance)
    : owner_(owner), instance_(instance), index_(index), context_(context) {
  if (registerWithInstance && instance != nullptr) instance->addListener(this);
}

void ZavuvivivuEventExpression::recoverValues(const persistence::TypedValuesImpl<8, 1>& row,
                                              persistence::RecoveredObjects*) {
  row_ = row;
}

void ZavuvivivuEventExpression::rebuildReferences(persistence::RecoveredObjects*) { ++referencesRebuilt_; }

}  // namespace com::veloq::zavuvivivu
