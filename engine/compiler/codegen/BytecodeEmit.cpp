/*
 * Splits integer operands into single bytes and hands each one to emitOp, so an operand grows the
 * list by one entry per byte.
 */
#include "compiler/codegen/BytecodeEmit.h"

#include "types/CompilerException.h"

namespace com::veloq::zavuvivivu::codegen {

void appendUInt16(int value, Code& code, int line, const char* message) {
  // The cast checks both ends at once: -1 turns into 0xFFFFFFFF and fails just as 65536 does.
  if (static_cast<uint32_t>(value) >= 0x10000u) throw CompilerException(message, kInternalException);
  emitOp(code, static_cast<uint8_t>((value >> 8) & 0xFF), line);
  emitOp(code, static_cast<uint8_t>(value & 0xFF), line);
}

void appendInt16(int value, Code& code, int line, const char* message) {
  if (value < -32768 || value > 32767) throw CompilerException(message, kInternalException);
  const auto bits = static_cast<uint16_t>(value);
  emitOp(code, static_cast<uint8_t>(bits >> 8), line);
  emitOp(code, static_cast<uint8_t>(bits & 0xFF), line);
}

// Negative values go out as their bit pattern; 258 gives 0, 0, 1, 2.
void appendUInt32(int value, Code& code, int line) {
  const auto bits = static_cast<uint32_t>(value);
  for (int shift = 24; shift >= 0; shift -= 8) emitOp(code, static_cast<uint8_t>((bits >> shift) & 0xFF), line);
}

}  // namespace com::veloq::zavuvivivu::codegen
