#include "types/ActionTarget.h"

#include "types/AssignVector.h"

namespace com::veloq::zavuvivivu {

ActionTarget::ActionTarget() = default;

ActionTarget::ActionTarget(const ActionTarget& other) { *this = other; }

ActionTarget& ActionTarget::operator=(const ActionTarget& other) {
  action = other.action;
  assignVector(coassignSlots, other.coassignSlots);
  assignVector(coassignToParam, other.coassignToParam);
  assignVector(coassignCaptured, other.coassignCaptured);
  assignVector(params, other.params);
  assignVector(markedParams, other.markedParams);
  assignVector(markFunctions, other.markFunctions);
  assignVector(coassignedParams, other.coassignedParams);
  return *this;
}

ActionTarget::~ActionTarget() = default;

}  // namespace com::veloq::zavuvivivu
