// The byte-code post-processing passes that run on each basic block the code
// generator completes: merging frequent instruction sequences into macro
// instructions, and resolving a loop body's break and continue jumps.
#include <cstdlib>
#include <string>
#include <vector>

#include "types/BytecodeOpInfo.h"
#include "types/CompilerException.h"
#include "interpreter/Interpreter.h"
#include "runtime/EngineLogger.h"
#include "runtime/EngineState.h"
#include "runtime/ZavuvivivuException.h"
#include "types/OpcodeLookup.h"
#include "vqtl/List.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

using Code = vqtl::List<BytecodeOpInfo>;
using Output = std::vector<BytecodeOpInfo>;

// The placeholder offsets of the jumps the code generator emits for
// `continue` and `break`.
constexpr int16_t kContinuePlaceholder = -2;
constexpr int16_t kBreakPlaceholder = -3;

bool dumpBytecode() { return std::getenv("VQ_DUMP_BYTECODE") != nullptr; }

uint32_t operandBytes(uint8_t op) { return op < kOpcodeCount ? opcodeLookup[op].operandBytes : 0; }

// A u16 operand: with offset > 0 the two input bytes after it; otherwise the
// output entries at count + offset and the one after. False when there are
// no such bytes.
bool index16AtOffset(Code::Iterator it, const Output& output, int offset, unsigned& result) {
  if (offset > 0) {
    if (!it.next()) return false;
    const uint8_t high = it.item().op;
    if (!it.next()) return false;
    result = (high << 8) | it.item().op;
    return true;
  }
  const int64_t count = static_cast<int64_t>(output.size());
  const int64_t at = count + offset;
  if (at <= 0 || at >= count - 1) return false;
  result = (output[at].op << 8) | output[at + 1].op;
  return true;
}

// Writes value, high byte first, into the two entries that end at last.
void setU16(Output& output, std::size_t last, unsigned value) {
  output[last - 1].op = static_cast<uint8_t>(value >> 8);
  output[last].op = static_cast<uint8_t>(value);
}

// Appends two copies of the entry at opcodeAt holding value, high byte first
// (the operand keeps its instruction's source position).
void appendU16(Output& output, std::size_t opcodeAt, unsigned value) {
  BytecodeOpInfo entry = output[opcodeAt];
  entry.op = static_cast<uint8_t>(value >> 8);
  output.push_back(entry);
  entry.op = static_cast<uint8_t>(value);
  output.push_back(entry);
}

// Counts one more slot in a run that now holds n: a single instruction, whose
// opcode stands opcodeBack entries from the end, becomes the run form runOp
// with the count appended; a run form's count (its last operand) grows.
void growRun(Output& output, bool single, std::size_t opcodeBack, uint8_t runOp, unsigned n) {
  if (single) {
    const std::size_t opcodeAt = output.size() - opcodeBack;
    output[opcodeAt].op = runOp;
    appendU16(output, opcodeAt, n + 1);
  } else {
    setU16(output, output.size() - 1, n + 1);
  }
}

bool isStore0(uint8_t op) { return op == OP_GSTORE0 || op == OP_LSTORE0; }

// Extends a run of zeroed globals or locals by the store cur makes (prev2
// GSTORE0/LSTORE0 or GZEROR/LZEROR, prev ICONST0); false when cur's slot
// does not follow the run.
bool extendZeroRun(Output& output, Code::Iterator cur, uint8_t prev2, uint8_t result) {
  const bool single = isStore0(prev2);
  unsigned target = 0;
  unsigned n = 1;
  unsigned stored = 0;
  if (!index16AtOffset(cur, output, single ? -3 : -5, target)) return false;
  if (!single && !index16AtOffset(cur, output, -3, n)) return false;
  if (!index16AtOffset(cur, output, 1, stored)) return false;
  engineLog(LoggingService::DEBUG, "Considering a gzeror: sa=%u, gztgt=%u, gzn=%u", stored, target, n);
  if (stored != target + n) return false;
  output.pop_back();  // the ICONST0
  growRun(output, single, 3, result, n);
  return true;
}

// Extends a copy of consecutive globals (prev2 GCP or GMEMCPY, prev GLOAD)
// by the store cur makes; false unless both runs continue and stay apart.
bool extendMemcpy(Output& output, Code::Iterator cur, uint8_t prev2) {
  const bool single = prev2 == OP_GCP;
  unsigned source = 0;
  unsigned target = 0;
  unsigned n = 1;
  unsigned loaded = 0;
  unsigned stored = 0;
  if (!index16AtOffset(cur, output, single ? -7 : -9, source)) return false;
  if (!index16AtOffset(cur, output, single ? -5 : -7, target)) return false;
  if (!single && !index16AtOffset(cur, output, -5, n)) return false;
  if (!index16AtOffset(cur, output, -2, loaded)) return false;
  if (!index16AtOffset(cur, output, 1, stored)) return false;
  engineLog(LoggingService::DEBUG, "Considering a gmemcpy: la=%u, sa=%u, gmcpsrc=%u, gmcptgt=%u, gmcpn=%u", loaded,
            stored, source, target, n);
  const unsigned distance = loaded > stored ? loaded - stored : stored - loaded;
  if (source + n != loaded || target + n != stored || n >= distance) return false;
  output.resize(output.size() - 3);  // the GLOAD
  growRun(output, single, 5, OP_GMEMCPY, n);
  return true;
}

// Tries the macro patterns in table order on cur, with prev and prev2 the
// last two instructions of output; the macro opcode when one applied (cur
// consumed), -1 when none did.
int mergeOne(Output& output, Code::Iterator cur, uint8_t prev, uint8_t prev2) {
  const uint8_t op = cur.item().op;
  for (const MacroOpcode& record : macroOpcodes) {
    if (record.preceding != 0 && record.preceding != prev2) continue;
    if (record.first != 0 && record.first != prev) continue;
    if (record.second != 0 && record.second != op) continue;
    switch (record.result) {
      case OP_GZEROR:
      case OP_LZEROR:
        if (extendZeroRun(output, cur, prev2, record.result)) return record.result;
        continue;
      case OP_GMEMCPY:
        if (extendMemcpy(output, cur, prev2)) return record.result;
        continue;
      case OP_LLOADINC:
        output.pop_back();  // the ICONST1
        output[output.size() - 3].op = OP_LLOADINC;
        return record.result;
      default: {
        engineLog(LoggingService::DEBUG, "merging, opcodes = %s, %s to %s", opcodeLookup[prev].name,
                  opcodeLookup[op].name, opcodeLookup[record.result].name);
        output[output.size() - 1 - operandBytes(prev)].op = record.result;
        // The macro's operands: prev's, then cur's.
        Code::Iterator operand = cur;
        for (uint32_t i = 0; i < operandBytes(op) && operand.next(); ++i) output.push_back(operand.item());
        return record.result;
      }
    }
  }
  return -1;
}

}  // namespace

Code Interpreter::mergeToMacroOpcodes(Code& list) {
  if (EngineState::nooptimize.load(std::memory_order_relaxed)) {
    if (dumpBytecode()) {
      engineLog(LoggingService::INFO, "Bytecode:");
      disassemble(list);
    }
    return std::move(list);
  }
  Output output;
  output.reserve(list.count());
  uint8_t prev = 0;
  uint8_t prev2 = 0;
  bool prevProcessed = false;
  bool prev2Processed = false;
  Code::Iterator it = list.first();
  while (it.valid()) {
    const BytecodeOpInfo& entry = it.item();
    const uint8_t cur = entry.op;
    const bool curProcessed = entry.processed;
    const uint32_t operands = operandBytes(cur);
    const int macro = curProcessed || prevProcessed || prev2Processed ? -1 : mergeOne(output, it, prev, prev2);
    if (macro < 0) {
      output.push_back(entry);
      Code::Iterator operand = it;
      for (uint32_t i = 0; i < operands && operand.next(); ++i) output.push_back(operand.item());
    }
    prev2 = prev;
    prev2Processed = prevProcessed;
    prev = macro < 0 ? cur : static_cast<uint8_t>(macro);
    prevProcessed = curProcessed;
    for (uint32_t i = 0; i <= operands && it.valid(); ++i) it.next();
  }
  Code result;
  for (BytecodeOpInfo& entry : output) {
    entry.processed = true;
    result.addToEnd(entry);
  }
  output.clear();
  output.shrink_to_fit();
  if (dumpBytecode()) {
    engineLog(LoggingService::INFO, "Bytecode for basic block:");
    disassemble(result);
  }
  return result;
}

void Interpreter::fixupBreakandContinue(Code& body, int breakTarget, int continueTarget) {
  int64_t p = 0;
  Code::Iterator it = body.first();
  while (it.valid()) {
    const uint8_t op = it.item().op;
    const uint32_t operands = operandBytes(op);
    if (op == OP_GOTO) {
      Code::Iterator high = it;
      Code::Iterator low = it;
      if (!high.next()) return;
      low = high;
      if (!low.next()) return;
      const int16_t offset = static_cast<int16_t>((high.item().op << 8) | low.item().op);
      if (offset == kContinuePlaceholder || offset == kBreakPlaceholder) {
        const int64_t target = offset == kContinuePlaceholder ? continueTarget : breakTarget;
        const int64_t jump = target - (p + 3);
        // A backward jump past -32768 cannot be encoded either: it would
        // wrap into a jump elsewhere.
        if (jump > 32767 || jump < -32768) throw CompilerException("Loop too hard to handle", "OtherInternalException");
        high.item().op = static_cast<uint8_t>(static_cast<uint16_t>(jump) >> 8);
        low.item().op = static_cast<uint8_t>(jump);
      }
    }
    p += 1 + operands;
    for (uint32_t i = 0; i <= operands && it.valid(); ++i) it.next();
  }
}

}  // namespace com::veloq::zavuvivivu
