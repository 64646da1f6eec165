// The byte-code instruction set: the one list of the 145 opcodes with their
// operand byte counts, stack effects and merged-instruction counts, the
// table opcodeLookup made from it, the macro patterns macroOpcodes, and the
// operand encoding every reader of code shares.
//
// An instruction is its opcode byte followed by exactly its operand bytes
// (no padding, no end marker). Multi-byte operands are big-endian. A jump
// offset (s16) counts from the first byte after the whole instruction, so
// offset 0 continues with the next instruction and minus the instruction's
// length jumps to the instruction itself. Opcodes 145 to 255 do not exist.
//
// The code generator, the post-processing passes, the stack analysis, the
// disassembler and every interpreter read this table, so its numbers are a
// fixed contract: change nothing but by appending.
//
// Thread safety: constant after start-up; read freely.
#ifndef VQENGINE_TYPES_OPCODELOOKUP_H
#define VQENGINE_TYPES_OPCODELOOKUP_H

#include <cstdint>

namespace com::veloq::zavuvivivu {

// X(name, operand bytes, stack effect, merged-instruction count), in opcode
// order from 0. The name is the mnemonic as printed ("DLT_" keeps its
// trailing underscore).
#define VQ_OPCODE_LIST(X) \
  X(ERROP, 0, 0, 0) /* 0 */ \
  X(NOP, 0, 0, 0) /* 1 */ \
  X(DUP, 0, 1, 0) /* 2 */ \
  X(POP, 0, -1, 0) /* 3 */ \
  X(SWAP, 0, 0, 0) /* 4 */ \
  X(IADD, 0, -1, 0) /* 5 */ \
  X(ISUB, 0, -1, 0) /* 6 */ \
  X(IMUL, 0, -1, 0) /* 7 */ \
  X(IDIV, 0, -1, 0) /* 8 */ \
  X(IMOD, 0, -1, 0) /* 9 */ \
  X(INEG, 0, 0, 0) /* 10 */ \
  X(INOT, 0, 0, 0) /* 11 */ \
  X(IAND, 0, -1, 0) /* 12 */ \
  X(IOR, 0, -1, 0) /* 13 */ \
  X(IXOR, 0, -1, 0) /* 14 */ \
  X(ISL, 0, -1, 0) /* 15 */ \
  X(ISR, 0, -1, 0) /* 16 */ \
  X(FADD, 0, -1, 0) /* 17 */ \
  X(FSUB, 0, -1, 0) /* 18 */ \
  X(FMUL, 0, -1, 0) /* 19 */ \
  X(FDIV, 0, -1, 0) /* 20 */ \
  X(FNEG, 0, 0, 0) /* 21 */ \
  X(DADD, 0, -1, 0) /* 22 */ \
  X(DSUB, 0, -1, 0) /* 23 */ \
  X(DMUL, 0, -1, 0) /* 24 */ \
  X(DDIV, 0, -1, 0) /* 25 */ \
  X(DNEG, 0, 0, 0) /* 26 */ \
  X(BNOT, 0, 0, 0) /* 27 */ \
  X(BAND, 0, -1, 0) /* 28 */ \
  X(BOR, 0, -1, 0) /* 29 */ \
  X(BXOR, 0, -1, 0) /* 30 */ \
  X(BEQ, 0, -1, 0) /* 31 */ \
  X(SCAT, 0, -1, 0) /* 32 */ \
  X(IEQ, 0, -1, 0) /* 33 */ \
  X(INEQ, 0, -1, 0) /* 34 */ \
  X(ILT, 0, -1, 0) /* 35 */ \
  X(ILTE, 0, -1, 0) /* 36 */ \
  X(IGT, 0, -1, 0) /* 37 */ \
  X(IGTE, 0, -1, 0) /* 38 */ \
  X(FEQ, 0, -1, 0) /* 39 */ \
  X(FNEQ, 0, -1, 0) /* 40 */ \
  X(FLT, 0, -1, 0) /* 41 */ \
  X(FLTE, 0, -1, 0) /* 42 */ \
  X(FGT, 0, -1, 0) /* 43 */ \
  X(FGTE, 0, -1, 0) /* 44 */ \
  X(DEQ, 0, -1, 0) /* 45 */ \
  X(DNEQ, 0, -1, 0) /* 46 */ \
  X(DLT_, 0, -1, 0) /* 47 */ \
  X(DLTE, 0, -1, 0) /* 48 */ \
  X(DGT, 0, -1, 0) /* 49 */ \
  X(DGTE, 0, -1, 0) /* 50 */ \
  X(SEQ, 0, -1, 0) /* 51 */ \
  X(SNEQ, 0, -1, 0) /* 52 */ \
  X(SLT, 0, -1, 0) /* 53 */ \
  X(SLTE, 0, -1, 0) /* 54 */ \
  X(SGT, 0, -1, 0) /* 55 */ \
  X(SGTE, 0, -1, 0) /* 56 */ \
  X(B_REQ, 0, -1, 0) /* 57 */ \
  X(B_RCMP, 0, -1, 0) /* 58 */ \
  X(CLOAD, 2, 1, 0) /* 59 */ \
  X(CLOAD32, 4, 1, 0) /* 60 */ \
  X(CPEERLOAD, 4, 1, 0) /* 61 */ \
  X(ICONST0, 0, 1, 0) /* 62 */ \
  X(ICONST1, 0, 1, 0) /* 63 */ \
  X(ICONSTM1, 0, 1, 0) /* 64 */ \
  X(BCONSTTRUE, 0, 1, 0) /* 65 */ \
  X(CURRENTTIME, 0, 1, 0) /* 66 */ \
  X(DEFCONS, 2, 1, 0) /* 67 */ \
  X(GLOAD, 2, 1, 0) /* 68 */ \
  X(GSTORE, 2, -1, 0) /* 69 */ \
  X(LLOAD, 2, 1, 0) /* 70 */ \
  X(LSTORE, 2, -1, 0) /* 71 */ \
  X(OLOAD, 2, 0, 0) /* 72 */ \
  X(OSTORE, 2, -2, 0) /* 73 */ \
  X(SLOAD, 0, -1, 0) /* 74 */ \
  X(SSTORE, 0, -3, 0) /* 75 */ \
  X(SAPPEND, 0, -2, 0) /* 76 */ \
  X(SVALIDINDEX, 0, -1, 0) /* 77 */ \
  X(DLOAD, 0, -1, 0) /* 78 */ \
  X(DSTORE, 0, -3, 0) /* 79 */ \
  X(GOTO, 2, 0, 0) /* 80 */ \
  X(IF, 2, -1, 0) /* 81 */ \
  X(IFNOT, 2, -1, 0) /* 82 */ \
  X(SELFSPAWN, 2, 0, 0) /* 83 */ \
  X(DIE, 0, 0, 0) /* 84 */ \
  X(SELFCALL, 2, 0, 0) /* 85 */ \
  X(SELFVOIDCALL, 2, 0, 0) /* 86 */ \
  X(OTHERCALL, 2, 0, 0) /* 87 */ \
  X(OTHERVOIDCALL, 2, 0, 0) /* 88 */ \
  X(DYNAMICCALL, 4, 0, 0) /* 89 */ \
  X(DYNAMICVOIDCALL, 4, 0, 0) /* 90 */ \
  X(CREATECLOSURE, 4, 0, 0) /* 91 */ \
  X(RETURN, 0, -1, 0) /* 92 */ \
  X(RETURNVOID, 0, 0, 0) /* 93 */ \
  X(PRINT, 0, -1, 0) /* 94 */ \
  X(IFLOG, 3, 0, 0) /* 95 */ \
  X(LOGLEVEL, 1, -1, 0) /* 96 */ \
  X(ROUTE, 0, -1, 0) /* 97 */ \
  X(EMIT, 0, -2, 0) /* 98 */ \
  X(ON, 2, 0, 0) /* 99 */ \
  X(NAMEDON, 2, 0, 0) /* 100 */ \
  X(LNAMEDON, 4, 0, 0) /* 101 */ \
  X(ENQUEUE, 0, -1, 0) /* 102 */ \
  X(EMITEVENT, 0, -2, 0) /* 103 */ \
  X(VOIDMETHOD, 2, 0, 0) /* 104 */ \
  X(METHOD, 2, 0, 0) /* 105 */ \
  X(SELFSPAWNTO, 2, 0, 0) /* 106 */ \
  X(ENQUEUETO, 2, -2, 0) /* 107 */ \
  X(BREAK, 0, 0, 0) /* 108 */ \
  X(BREAKONCE, 0, 0, 0) /* 109 */ \
  X(ENQUEUETOSEQ, 2, -2, 0) /* 110 */ \
  X(GOLOAD, 4, 1, 1) /* 111 */ \
  X(GCP, 4, 0, 1) /* 112 */ \
  X(GMEMCPY, 6, 0, 3) /* 113 */ \
  X(L2LOAD, 4, 2, 1) /* 114 */ \
  X(LOLOAD, 4, 1, 1) /* 115 */ \
  X(GSTORE0, 2, 0, 1) /* 116 */ \
  X(LSTORE0, 2, 0, 1) /* 117 */ \
  X(GZEROR, 4, 0, 3) /* 118 */ \
  X(LZEROR, 4, 0, 3) /* 119 */ \
  X(L2SLOAD, 4, 1, 2) /* 120 */ \
  X(L2SOLOAD, 6, 1, 3) /* 121 */ \
  X(L2SOLOADSTORE, 6, -1, 3) /* 122 */ \
  X(LLOADINC, 2, 1, 2) /* 123 */ \
  X(FORINC, 6, 0, 7) /* 124 */ \
  X(FROM, 2, 0, 0) /* 125 */ \
  X(NAMEDFROM, 2, 0, 0) /* 126 */ \
  X(LNAMEDFROM, 4, 0, 0) /* 127 */ \
  X(STREAMON, 4, 0, 0) /* 128 */ \
  X(QUERY, 2, 0, 0) /* 129 */ \
  X(STACKSTORE, 6, 0, 0) /* 130 */ \
  X(STACKLOAD, 6, 0, 0) /* 131 */ \
  X(TRY, 6, 0, 0) /* 132 */ \
  X(CATCH, 0, 0, 0) /* 133 */ \
  X(SENDTOSTR, 2, -2, 0) /* 134 */ \
  X(SENDTOCHANNEL, 2, -2, 0) /* 135 */ \
  X(CHECKEMPTY, 0, 0, 0) /* 136 */ \
  X(UNPACKVALUE, 0, 0, 0) /* 137 */ \
  X(THROW, 0, -1, 0) /* 138 */ \
  X(CASTCHECK, 2, 0, 0) /* 139 */ \
  X(CASTOPT, 2, 0, 0) /* 140 */ \
  X(ISTYPE, 2, 0, 0) /* 141 */ \
  X(UNMATCHEDSWITCHANY, 0, -1, 0) /* 142 */ \
  X(DSTORECHECKDUPKEY, 0, -3, 0) /* 143 */ \
  X(CHECKSEQSIZE, 2, -1, 0) /* 144 */

// Opcode numbers: OP_ followed by the mnemonic (OP_IADD == 5).
enum Opcode : uint8_t {
#define VQ_OPCODE_ENUM(name, operands, effect, merged) OP_##name,
  VQ_OPCODE_LIST(VQ_OPCODE_ENUM)
#undef VQ_OPCODE_ENUM
};

struct OpcodeInfo {
  const char* name;
  uint32_t operandBytes;
  int32_t stackEffect;
  uint32_t merged;
};

constexpr unsigned kOpcodeCount = 145;

extern const OpcodeInfo opcodeLookup[kOpcodeCount];

// One macro pattern: the preceding opcode (0 for any), the two opcodes that
// merge and the macro opcode that replaces them.
struct MacroOpcode {
  uint8_t preceding;
  uint8_t first;
  uint8_t second;
  uint8_t result;
};

constexpr unsigned kMacroOpcodeCount = 16;

// Tried in this order by the macro merging pass; the first match wins.
extern const MacroOpcode macroOpcodes[kMacroOpcodeCount];

// Operand bytes of op, known at compile time (an opcode of the list).
constexpr uint32_t opcodeOperandBytes(unsigned op) {
  constexpr uint32_t bytes[] = {
#define VQ_OPCODE_OPERANDS(name, operands, effect, merged) operands,
      VQ_OPCODE_LIST(VQ_OPCODE_OPERANDS)
#undef VQ_OPCODE_OPERANDS
  };
  return bytes[op];
}

// The big-endian operands at p.
inline uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline int16_t readS16(const uint8_t* p) { return static_cast<int16_t>(readU16(p)); }
inline uint32_t readU32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The opcode whose mnemonic is name; -1 when none is.
int findOpcode(const char* name);

}  // namespace com::veloq::zavuvivivu

#endif
