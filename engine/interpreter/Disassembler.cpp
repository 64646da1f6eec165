// The three disassemblers: of a code generator's byte list (to the log), of
// one opcode and of an installed action (to a stream).
#include <string>

#include "types/BytecodeOpInfo.h"
#include "interpreter/Interpreter.h"
#include "runtime/EngineLogger.h"
#include "types/OpcodeLookup.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqtl/List.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// Code is printed as found: a byte that is no opcode is shown, not trusted.
const char* opcodeName(uint8_t op) { return op < kOpcodeCount ? opcodeLookup[op].name : "<unknown opcode>"; }
// An unknown byte counts as having no operands, so a listing moves on by one byte and tries the
// next as an opcode.
uint32_t operandBytes(uint8_t op) { return op < kOpcodeCount ? opcodeLookup[op].operandBytes : 0; }
uint32_t mergedCount(uint8_t op) { return op < kOpcodeCount ? opcodeLookup[op].merged : 0; }

const char* typeName(const ZavuvivivuType* type) { return type == nullptr ? "<none>" : type->getFullName().c_str(); }

}  // namespace

// Opcodes and operands are separate entries of the same list: an operand's value sits in the op
// field of its own entry, so the iterator must step over the operands to reach the next opcode.
void Interpreter::disassemble(const vqtl::List<BytecodeOpInfo>& list) {
  auto it = list.first();
  while (it.valid()) {
    const BytecodeOpInfo& opcode = it.item();
    std::string line = std::to_string(opcode.debug.line) + " : " + opcodeName(opcode.op);
    for (uint32_t i = 0; i < operandBytes(opcode.op); ++i) {
      // When the list ends inside an instruction, the partly built line is dropped and only the
      // end mark is logged.
      if (!it.next()) {
        engineLog(LoggingService::INFO, "<premature end>");
        return;
      }
      line += " " + std::to_string(it.item().op);
    }
    engineLog(LoggingService::INFO, "%s", line.c_str());
    it.next();
  }
}

void Interpreter::disassemble(uint8_t opcode) { std::fprintf(stderr, "%s\n", opcodeName(opcode)); }

void Interpreter::disassemble(const ZavuvivivuAction* action, std::FILE* stream) {
  std::FILE* out = stream != nullptr ? stream : stderr;
  std::fprintf(out, "%s [%u] %s:\n", action->getOwner()->getFullName().c_str(), action->constantIndex,
               action->getName().c_str());
  // Parameters come first in members, so an index below paramCount is a parameter: with paramCount
  // 2 and 3 members, 0 and 1 are parameters and 2 is a local.
  for (unsigned long i = 0; i < action->members.count(); ++i) {
    const ZavuvivivuMember* local = action->members[i];
    std::fprintf(out, "        %s %lu: %s %s\n", i < action->paramCount ? "param" : "local", i, typeName(local->type),
                 local->name);
  }
  const ZavuvivivuType* returned = action->getCallableType()->getReturnType();
  if (returned != nullptr) std::fprintf(out, "        returns %s\n", typeName(returned));

  const uint64_t n = action->code.count();
  // The records are indexed by code byte, so they are used only when there is exactly one for
  // each; otherwise the listing carries no line numbers.
  const bool haveDebug = action->debugInfo.count() == n && n != 0;
  // The position record of a code byte, when the action has them.
  auto lineMark = [&](uint64_t i) {
    if (haveDebug) std::fprintf(out, "[%u] : ", action->debugInfo[i].line);
  };
  uint64_t saving = 0;
  uint64_t i = 0;
  while (i < n) {
    const uint8_t op = action->code[i];
    std::fprintf(out, "@%p ", static_cast<const void*>(action->code.items() + i));
    lineMark(i);
    if (mergedCount(op) != 0) std::fprintf(out, "{%u} ", mergedCount(op));
    std::fputs(opcodeName(op), out);
    saving += mergedCount(op);
    ++i;
    // The index moves on with each operand: an opcode at 4 with 2 operand bytes prints 5 and 6 and
    // leaves 7 as the next opcode. The test against n ends the line early when the code stops
    // short of its operands.
    for (uint32_t k = 0; k < operandBytes(op) && i < n; ++k, ++i) {
      lineMark(i);
      std::fprintf(out, " %u", action->code[i]);
    }
    std::fputc('\n', out);
  }
  // The sum of the merged counts printed in braces: two instructions with counts 2 and 3 among
  // others with 0 give 5.
  std::fprintf(out, "Saving: %llu\n", static_cast<unsigned long long>(saving));
}

}  // namespace com::veloq::zavuvivivu
