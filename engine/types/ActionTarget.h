// ActionTarget: what runs when a listener of an event-expression definition
// fires: the listener action, and where each matched event goes (a
// parameter of the action or a monitor variable).
//
// Position i of the coassignment vectors is position i of the event vector
// that ZavuvivivuTypeDependent::trigger receives: coassignSlots[i] is the
// parameter or monitor-variable index (kNoSlot: no coassignment there),
// coassignToParam[i] says which of the two, and a position with both
// coassignToParam[i] and coassignCaptured[i] set makes its parameter one
// that listeners do not capture (coassignedParams). params, markedParams,
// markFunctions and coassignedParams are derived by
// EventExpressionInfo::init from the action.
//
// Copies are deep (every vector); the action and members are not owned.
//
// Thread safety: filled on the compiling thread, read afterwards without
// locks.
#ifndef VQENGINE_TYPES_ACTIONTARGET_H
#define VQENGINE_TYPES_ACTIONTARGET_H

#include <cstdint>

#include "execution/GCState.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuAction;
class ZavuvivivuMember;

class ActionTarget {
 public:
  // The slot of a position that has no coassignment.
  static constexpr uint16_t kNoSlot = 0xFFFF;

  ActionTarget();
  ActionTarget(const ActionTarget& other);
  ActionTarget& operator=(const ActionTarget& other);
  ~ActionTarget();

  // The listener action.
  ZavuvivivuAction* action = nullptr;
  vqtl::Vector<uint16_t> coassignSlots;
  vqtl::Vector<bool> coassignToParam;
  vqtl::Vector<bool> coassignCaptured;
  // The action's parameters, in order.
  vqtl::Vector<ZavuvivivuMember*> params;
  // Member indexes of the used parameters whose type is not primitive: the
  // values a listener holds references to, marked with markFunctions.
  vqtl::Vector<unsigned> markedParams;
  vqtl::Vector<MarkFunction> markFunctions;
  // Per parameter: a coassignment writes it, so listeners do not capture it.
  vqtl::Vector<bool> coassignedParams;
};

}  // namespace com::veloq::zavuvivivu

#endif
