/*
 * Copies event expression records and derives the parameter data of their action target. The code
 * generator's fields must be in place before init runs, since it reads the action, its used locals
 * and the coassignment vectors. Copying goes through operator= alone, which duplicates the vectors
 * but shares the node tree, the actions and the tables.
 */
#include "types/EventExpressionInfo.h"

#include "types/AssignVector.h"
#include "types/MarkObjectValue.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

EventExpressionInfo::EventExpressionInfo() = default;

// The members' default initialisers run first, so the assignment starts from an empty record. A
// new field must be added to operator=, or copies will silently keep its default.
EventExpressionInfo::EventExpressionInfo(const EventExpressionInfo& other) { *this = other; }

EventExpressionInfo& EventExpressionInfo::operator=(const EventExpressionInfo& other) {
  if (this == &other) return *this;
  name = other.name;
  root = other.root;
  assignVector(bitSets, other.bitSets);
  expressionAction = other.expressionAction;
  assignVector(templateTypes, other.templateTypes);
  valueCount = other.valueCount;
  timerCount = other.timerCount;
  timePatternCount = other.timePatternCount;
  line = other.line;
  assignVector(stringColumns, other.stringColumns);
  assignVector(stringColumnTypes, other.stringColumnTypes);
  assignVector(timePatternColumns, other.timePatternColumns);
  assignVector(counts, other.counts);
  target = other.target;
  isStreamListener = other.isStreamListener;
  hasAnyTemplate = other.hasAnyTemplate;
  // Both copies carry the flag, but the defaulted destructor never deletes root, so destroying a
  // copy leaves the tree alone.
  ownsRoot = other.ownsRoot;
  assignVector(locationColumns, other.locationColumns);
  listenersTable = other.listenersTable;
  subListenersTable = other.subListenersTable;
  return *this;
}

EventExpressionInfo::~EventExpressionInfo() = default;

void EventExpressionInfo::init() {
  ZavuvivivuAction* action = target.action;
  // The empty check keeps a repeated init from appending the parameters twice.
  if (!isStreamListener && target.params.count() == 0 && action != nullptr) {
    const vqtl::BitSet used = action->getUsedLocals();
    const unsigned paramCount = action->paramCount;
    for (unsigned i = 0; i < paramCount; ++i) {
      ZavuvivivuMember* param = action->members[i];
      target.params.add(param);
      // The set of used locals may be shorter than the parameter list; a parameter beyond its end
      // counts as unused. markedParams and markFunctions grow together, so equal indexes belong to
      // the same parameter.
      if (!param->type->isPrimitive && i < used.size() && used.get(i)) {
        target.markedParams.add(i);
        target.markFunctions.add(&markObjectValue);
      }
    }
  }
  // Runs for stream listeners too, using whatever params they already hold. The flags are rebuilt
  // from all false, so nothing stays from an earlier call.
  const unsigned paramCount = static_cast<unsigned>(target.params.count());
  target.coassignedParams.setCount(0);
  for (unsigned i = 0; i < paramCount; ++i) target.coassignedParams.add(false);
  for (unsigned i = 0; i < target.coassignSlots.count(); ++i) {
    const unsigned slot = target.coassignSlots[i];
    // With two parameters, slots {1, 5} and both flags set for each, the result is {false, true}:
    // slot 5 is outside the parameters. The count checks cover flag vectors shorter than
    // coassignSlots, whose missing entries count as false.
    if (i < target.coassignToParam.count() && i < target.coassignCaptured.count() && target.coassignToParam[i] &&
        target.coassignCaptured[i] && slot < paramCount) {
      target.coassignedParams[slot] = true;
    }
  }
}

}  // namespace com::veloq::zavuvivivu
