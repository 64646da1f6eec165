// The stack-usage analysis: walks every path through an action's code,
// tracking the expression-stack depth, to size the action's frame.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterCalls.h"
#include "interpreter/StackInfo.h"
#include "definitions/StreamDefinitionTable.h"
#include "runtime/EngineLogger.h"
#include "types/EventExpressionInfo.h"
#include "types/OpcodeLookup.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

constexpr const char* kInternalType = "OtherInternalException";

[[noreturn]] void codeGenerationError(const std::string& message) { throw ZavuvivivuException(message, kInternalType); }

// The depth a call leaves: the arguments are consumed and a value is pushed
// when the callee returns one.
int32_t afterCall(int32_t before, unsigned params, bool returnsValue) {
  return before - static_cast<int32_t>(params) + (returnsValue ? 1 : 0);
}

bool returnsValue(const ZavuvivivuRoutine* routine) { return routine->getCallableType()->getReturnType() != nullptr; }

// One path still to walk: its first position and the depth on entry.
struct PendingPath {
  int64_t start;
  int32_t depth;
};

}  // namespace

void Interpreter::calculateStackUsage(ZavuvivivuTypeDependent* type) {
  for (unsigned i = 0; i < type->numActions(); ++i) calculateActionStackUsage(type->getActionInOrder(i));
}

void Interpreter::calculateActionStackUsage(ZavuvivivuAction* action) {
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "CalcStackUsage: %s", action->getName().c_str());
  }
  const uint64_t n = action->code.count();
  if (n == 0) return;
  std::vector<StackInfo> infos(n);
  const bool haveDebug = action->debugInfo.count() == n;
  for (uint64_t i = 0; i < n; ++i) {
    infos[i].code = action->code[i];
    if (haveDebug) infos[i].type = action->debugInfo[i].signature;
  }
  basicBlockStackUsage(action, action->getOwner(), infos.data(), 0, 0);
  int64_t deepest = 0;
  for (const StackInfo& info : infos) {
    if (info.instructionStart != 0) deepest = std::max<int64_t>(deepest, std::max(info.depthBefore, info.depthAfter));
  }
  const auto locals = static_cast<int64_t>(InterpreterCalls::localCount(action));
  const auto link = static_cast<int64_t>(InterpreterCalls::kLinkSlots);
  action->frameSize = static_cast<uint32_t>(locals + deepest - action->paramCount + link);
}

void Interpreter::basicBlockStackUsage(ZavuvivivuAction* action, ZavuvivivuTypeDependent* owner, StackInfo* infos,
                                       unsigned start, int32_t depth) {
  const int64_t end = static_cast<int64_t>(action->code.count());
  // Paths branched off and not walked yet. Taking the latest first walks
  // the paths in the order a recursive walk would (fall-through first), so
  // the same error is found first.
  std::vector<PendingPath> pending{{start, depth}};
  while (!pending.empty()) {
    int64_t a = pending.back().start;
    depth = pending.back().depth;
    pending.pop_back();
    for (;;) {
      if (a < 0 || a >= end) break;
      StackInfo& info = infos[a];
      if (info.visited != 0) {
        if (depth != info.depthBefore) {
          codeGenerationError("Internal error in code generation: stack depth mismatch at control flow join");
        }
        break;
      }
      const uint8_t op = info.code;
      if (op >= kOpcodeCount) {
        codeGenerationError("Internal error in code generation: unknown opcode " + std::to_string(op) + " at " +
                            std::to_string(a) + " in " + action->getName());
      }
      const int64_t next = a + 1 + opcodeLookup[op].operandBytes;
      if (next > end) {
        codeGenerationError("Internal error in code generation: truncated " + std::string(opcodeLookup[op].name) +
                            " at " + std::to_string(a) + " in " + action->getName());
      }
      const uint8_t* operands = action->code.items() + a + 1;
      info.visited = 1;
      info.instructionStart = 1;
      info.depthBefore = depth;
      const int32_t before = depth;
      depth += opcodeLookup[op].stackEffect;
      action->initDebugInfo(static_cast<unsigned>(a));
      bool pathEnds = false;
      switch (op) {
        case OP_GOTO:
          info.depthAfter = depth;
          a = next + readS16(operands);
          continue;
        case OP_IF:
        case OP_IFNOT:
          pending.push_back({next + readS16(operands), depth});
          break;
        case OP_FORINC:
          pending.push_back({next + readS16(operands + 4), depth});
          break;
        case OP_TRY:
          pending.push_back({next + readS16(operands), depth});
          break;
        case OP_SELFSPAWN:
        case OP_SELFCALL:
        case OP_SELFVOIDCALL: {
          const ZavuvivivuAction* callee = owner->getAction(readU16(operands));
          depth = afterCall(before, callee->getParamCount(), returnsValue(callee));
          break;
        }
        case OP_OTHERCALL:
        case OP_OTHERVOIDCALL:
        case OP_VOIDMETHOD:
        case OP_METHOD: {
          const ZavuvivivuRoutine* callee = owner->getPeerRoutine(readU16(operands));
          depth = afterCall(before, callee->getParamCount(), returnsValue(callee));
          break;
        }
        case OP_DYNAMICCALL:
        case OP_DYNAMICVOIDCALL: {
          const auto* signature = static_cast<const ZavuvivivuDynamicCallableType*>(info.type);
          if (signature == nullptr) {
            codeGenerationError("Internal error in code generation: " + std::string(opcodeLookup[op].name) + " at " +
                                std::to_string(a) + " in " + action->getName() + " has no signature");
          }
          depth = afterCall(before, signature->getParamCount(), signature->getReturnType() != nullptr);
          break;
        }
        case OP_SELFSPAWNTO: {
          // The target context is consumed too; a callee with a result
          // leaves its slot for the spawn's outcome.
          const ZavuvivivuAction* callee = owner->getAction(readU16(operands));
          depth = before - static_cast<int32_t>(callee->getParamCount()) - (returnsValue(callee) ? 0 : 1);
          break;
        }
        case OP_ON:
        case OP_NAMEDON:
        case OP_LNAMEDON:
          depth = before - static_cast<int32_t>(owner->getEventExpressionInfo(readU16(operands)).valueCount) +
                  (op == OP_ON ? 0 : 1);
          break;
        case OP_FROM:
        case OP_NAMEDFROM:
        case OP_LNAMEDFROM:
          depth = before -
                  static_cast<int32_t>(esq::getStreamListenerDefinition(*owner, readU16(operands)).valueCount) +
                  (op == OP_FROM ? 0 : 1);
          break;
        case OP_STREAMON:
          depth = before - static_cast<int32_t>(owner->getEventExpressionInfo(readU16(operands)).valueCount) + 1;
          break;
        case OP_QUERY:
          depth =
              before - static_cast<int32_t>(esq::getStreamQueryDefinition(*owner, readU16(operands)).inputs.count()) + 1;
          break;
        case OP_STACKLOAD:
          depth = before + readU16(operands + 4);
          break;
        case OP_DIE:
          pathEnds = true;
          break;
        case OP_RETURN:
        case OP_RETURNVOID:
        case OP_THROW:
        case OP_UNMATCHEDSWITCHANY:
          // A code-generator fault in one injection fails that injection
          // instead of taking the server down.
          if (depth != 0) {
            codeGenerationError("Internal error in code generation for " + action->getName() +
                                ": return leaves a non-empty stack. Stack depth is " +
                                std::to_string(static_cast<uint32_t>(depth)));
          }
          pathEnds = true;
          break;
        default:
          break;
      }
      info.depthAfter = depth;
      if (pathEnds) break;
      a = next;
    }
  }
}

}  // namespace com::veloq::zavuvivivu
