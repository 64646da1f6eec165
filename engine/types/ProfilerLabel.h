// profilerLabel: the label under which the CPU profiler (execution/Profiler)
// counts an ROZ action: "<owner type>.<action>,<pretty file name>:<first
// line>", with "<unknown>" for an owner without a code source and 0 for an
// action without a first line. The interpreters and native code register it
// once per action (Profiler::addString) and keep the id in the action.
//
//   action->profilerEntry = Profiler::addString(profilerLabel(action));
//
// Thread safety: as reading the action and its owner's source.
#ifndef VQENGINE_TYPES_PROFILERLABEL_H
#define VQENGINE_TYPES_PROFILERLABEL_H

#include <string>

namespace com::veloq::zavuvivivu {

class ZavuvivivuAction;

std::string profilerLabel(const ZavuvivivuAction* action);

}  // namespace com::veloq::zavuvivivu

#endif
