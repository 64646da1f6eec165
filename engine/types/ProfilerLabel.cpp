/*
 * Builds the label in one pass by joining the owner's full name, the action's name, the file and
 * the line, with a fallback for each part that can be absent except the action's name.
 */
#include "types/ProfilerLabel.h"

#include <cstdint>

#include "types/SourceFilename.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

std::string profilerLabel(const ZavuvivivuAction* action) {
  const ZavuvivivuTypeDependent* owner = action->getOwner();
  // With a null owner the type part stays empty and the file lookup finds nothing, giving for
  // example ".act,<unknown>:12".
  std::string label = owner != nullptr ? owner->getFullName() : std::string();
  label.append(".").append(action->getName()).append(",");
  // An owner without a code source still gives a complete label.
  const std::string file = prettySourceFilename(owner);
  label.append(file.empty() ? std::string("<unknown>") : file);
  // 0xFFFFFFFF marks an unset line; without this test the label would end in 4294967295.
  const uint32_t line = action->firstLine == 0xFFFFFFFFu ? 0 : action->firstLine;
  return label.append(":").append(std::to_string(line));
}

}  // namespace com::veloq::zavuvivivu
