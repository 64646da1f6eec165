// StackInfo: what the stack-usage analysis learns about one code byte of an
// action: whether a path reached it as an instruction start and the
// expression-stack depth before and after that instruction. Depths count
// the action's own expression slots, not its locals or link record.
//
// Thread safety: a plain value, owned by one analysis.
#ifndef VQENGINE_INTERPRETER_STACKINFO_H
#define VQENGINE_INTERPRETER_STACKINFO_H

#include <cstdint>

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;

struct StackInfo {
  uint8_t code = 0;
  uint8_t visited = 0;
  // Set with visited on opcode positions only.
  uint8_t instructionStart = 0;
  int32_t depthBefore = 0;
  int32_t depthAfter = 0;
  // The position's DebugInfo signature (the called action type of a
  // DYNAMICCALL or DYNAMICVOIDCALL).
  const ZavuvivivuType* type = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
