// BytecodeEmit: appending instructions and their operands to a byte-code
// list as the code generator builds it. Every byte of one instruction,
// opcode and operands, carries the line of the same tree node.
//
// An operand that does not fit raises CompilerException with the caller's
// message and the ROZ exception type "OtherInternalException" before
// anything of the operand is appended; the compilation then fails with one
// problem.
//
// Thread safety: the list belongs to the calling compilation.
#ifndef VQENGINE_COMPILER_CODEGEN_BYTECODEEMIT_H
#define VQENGINE_COMPILER_CODEGEN_BYTECODEEMIT_H

#include <cstdint>

#include "types/BytecodeOpInfo.h"
#include "vqtl/List.h"

namespace com::veloq::zavuvivivu::codegen {

using Code = vqtl::List<BytecodeOpInfo>;

// The ROZ exception type of every limit the code generator hits.
inline constexpr const char* kInternalException = "OtherInternalException";

// Appends one byte (an opcode or a one-byte operand).
inline void emitOp(Code& code, uint8_t op, int line) {
  code.addToEnd(BytecodeOpInfo::at(op, static_cast<uint32_t>(line)));
}

// Two bytes, high first; fails for a value of 65536 or more and for any
// negative value.
void appendUInt16(int value, Code& code, int line, const char* message);
// Two bytes of the 16-bit two's complement, high first; fails outside
// -32768..32767.
void appendInt16(int value, Code& code, int line, const char* message);
// Four bytes, most significant first; no check.
void appendUInt32(int value, Code& code, int line);

// emitOp, then a checked unsigned 16-bit operand.
inline void emitOpU16(Code& code, uint8_t op, int value, int line, const char* message) {
  emitOp(code, op, line);
  appendUInt16(value, code, line, message);
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
