// opcodeLookup: the instruction table of the byte code that the code
// generator emits and the interpreters run: one record per opcode (0 to
// 144) with its mnemonic, operand byte count, stack effect and, for macro
// instructions, the count of plain instructions it merges beyond the first.
// An instruction is its opcode byte followed by exactly its operand bytes.
//
// Thread safety: constant after start-up; read freely.
#ifndef VQENGINE_INTERPRETER_OPCODELOOKUP_H
#define VQENGINE_INTERPRETER_OPCODELOOKUP_H

#include <cstdint>

namespace com::veloq::zavuvivivu {

struct OpcodeInfo {
  const char* name;
  uint32_t operandBytes;
  int32_t stackEffect;
  uint32_t merged;
};

constexpr unsigned kOpcodeCount = 145;

extern const OpcodeInfo opcodeLookup[kOpcodeCount];

}  // namespace com::veloq::zavuvivivu

#endif
