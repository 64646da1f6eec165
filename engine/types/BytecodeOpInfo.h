// BytecodeOpInfo: one byte of code as the code generator emits it, with the
// position record that ZavuvivivuAction::setCode copies into the action.
// Code is built as a vqtl::List of these, one entry per byte (opcode or
// operand byte).
//
// Thread safety: a plain value, owned by one compilation.
#ifndef VQENGINE_TYPES_BYTECODEOPINFO_H
#define VQENGINE_TYPES_BYTECODEOPINFO_H

#include <cstdint>

#include "types/DebugInfo.h"

namespace com::veloq::zavuvivivu {

struct BytecodeOpInfo {
  uint8_t op = 0;
  DebugInfo debug;
  // Set on every entry the macro merging pass returns; no pattern is tried
  // while the current instruction or either of the two before it carries
  // it on its opcode entry.
  bool processed = false;

  // An entry of the code byte op compiled from line.
  static BytecodeOpInfo at(uint8_t op, uint32_t line) {
    BytecodeOpInfo info;
    info.op = op;
    info.debug.line = line;
    return info;
  }
};

}  // namespace com::veloq::zavuvivivu

#endif
