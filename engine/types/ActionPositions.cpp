// The members of InterpreterServices that read an action: the line of a code
// position from its position records, what a runtime error's text, a stack
// frame and an application-events line name of the action and its owner.
// Defined with the actions they read, so that execution names no action's
// insides.
#include <string>

#include "execution/InterpreterServices.h"
#include "runtime/FileBaseName.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

unsigned InterpreterServices::getLineNum(const ZavuvivivuAction* action, unsigned position) {
  return position < action->debugInfo.count() ? action->debugInfo[position].line : 0;
}

unsigned InterpreterServices::getLineNum(const ZavuvivivuAction* action, const unsigned char* pc) {
  if (pc == nullptr || action->debugInfo.count() == 0) return 0xFFFFFFFFu;
  return getLineNum(action, static_cast<unsigned>(pc - action->code.items()));
}

unsigned InterpreterServices::lineOfPosition(const ZavuvivivuAction* action, const unsigned char* position) {
  if (action == nullptr || position == nullptr) return 0;
  const unsigned char* start = action->code.items();
  if (position < start) return 0;
  return getLineNum(action, static_cast<unsigned>(position - start));
}

InterpreterServices::ActionPlace InterpreterServices::actionPlace(const ZavuvivivuAction* action) {
  const ZavuvivivuTypeDependent* owner = action->getOwner();
  return ActionPlace{owner, owner == nullptr || dynamic_cast<const Monitor*>(owner) != nullptr, action->getName(),
                     owner != nullptr ? owner->getFullName() : std::string(),
                     owner != nullptr ? owner->getFilename() : std::string()};
}

std::string InterpreterServices::stackFrameText(const ZavuvivivuAction* action, int line) {
  const ZavuvivivuTypeDependent* owner = action->getOwner();
  std::string text = owner != nullptr ? owner->getFullName() : std::string();
  text.append(".").append(action->getName()).append("() ");
  return text.append(owner != nullptr ? owner->getFilename() : std::string()).append(":").append(std::to_string(line));
}

unsigned InterpreterServices::applicationLogLine(MThread* thread, const ZavuvivivuAction* action, const unsigned char* pc) {
  if (thread == nullptr || action == nullptr || pc == nullptr) return 0;
  if (action->debugInfo.count() == 0) return kUnknownLine;
  const std::ptrdiff_t after = pc - action->code.items();
  return getLineNum(action, after > 0 ? static_cast<unsigned>(after - 1) : 0);
}

unsigned InterpreterServices::applicationLogLineAt(MThread* thread, const ZavuvivivuAction* action, unsigned position) {
  return applicationLogLine(thread, action, action != nullptr ? action->code.items() + position : nullptr);
}

std::string InterpreterServices::applicationLogFile(const ZavuvivivuAction* action) {
  const ZavuvivivuTypeDependent* owner = action->getOwner();
  return owner != nullptr ? fileBaseName(owner->getFilenameOrName()) : action->getName().c_str();
}

}  // namespace com::veloq::zavuvivivu
