/*
 * Expands the header's opcode list into a table indexed by opcode number, holds the ordered merge
 * patterns, and finds an opcode by scanning that table for its mnemonic.
 */
#include "types/OpcodeLookup.h"

#include <cstring>

namespace com::veloq::zavuvivivu {

const OpcodeInfo opcodeLookup[kOpcodeCount] = {
#define VQ_OPCODE_RECORD(name, operands, effect, merged) {#name, operands, effect, merged},
    VQ_OPCODE_LIST(VQ_OPCODE_RECORD)
#undef VQ_OPCODE_RECORD
};

static_assert(sizeof(opcodeLookup) / sizeof(opcodeLookup[0]) == kOpcodeCount, "the list holds every opcode");

// A row naming a preceding opcode must stand before the 0 row for the same pair: after GCP, GLOAD
// GSTORE gives GMEMCPY, but with the 0 row first it would give GCP.
const MacroOpcode macroOpcodes[kMacroOpcodeCount] = {
    {0, OP_GLOAD, OP_OLOAD, OP_GOLOAD},
    {OP_GCP, OP_GLOAD, OP_GSTORE, OP_GMEMCPY},
    {OP_GMEMCPY, OP_GLOAD, OP_GSTORE, OP_GMEMCPY},
    {0, OP_GLOAD, OP_GSTORE, OP_GCP},
    {0, OP_LLOAD, OP_LLOAD, OP_L2LOAD},
    {0, OP_LLOAD, OP_OLOAD, OP_LOLOAD},
    {OP_GSTORE0, OP_ICONST0, OP_GSTORE, OP_GZEROR},
    {OP_GZEROR, OP_ICONST0, OP_GSTORE, OP_GZEROR},
    {OP_LSTORE0, OP_ICONST0, OP_LSTORE, OP_LZEROR},
    {OP_LZEROR, OP_ICONST0, OP_LSTORE, OP_LZEROR},
    {0, OP_ICONST0, OP_GSTORE, OP_GSTORE0},
    {0, OP_ICONST0, OP_LSTORE, OP_LSTORE0},
    {0, OP_L2LOAD, OP_SLOAD, OP_L2SLOAD},
    {0, OP_L2SLOAD, OP_OLOAD, OP_L2SOLOAD},
    {0, OP_L2SLOAD, OP_OSTORE, OP_L2SOLOADSTORE},
    {OP_LLOAD, OP_ICONST1, OP_IADD, OP_LLOADINC},
};

// Exact, case-sensitive match on a non-null name: "DLT_" gives 47, "DLT" gives -1.
int findOpcode(const char* name) {
  for (unsigned op = 0; op < kOpcodeCount; ++op) {
    if (std::strcmp(opcodeLookup[op].name, name) == 0) return static_cast<int>(op);
  }
  return -1;
}

}  // namespace com::veloq::zavuvivivu
