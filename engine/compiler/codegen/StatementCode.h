// StatementCode: the code of the simple statements (print, log, die, break
// and continue) as byte code and native code. Templates over the builder;
// see CodegenSupport.h.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_STATEMENTCODE_H
#define VQENGINE_COMPILER_CODEGEN_STATEMENTCODE_H

#include <cstdint>
#include <type_traits>

#include "types/CompilerException.h"
#include "compiler/codegen/CodegenSupport.h"
#include "interpreter/Interpreter.h"
#include "types/OpcodeLookup.h"

namespace com::veloq::zavuvivivu::codegen {

// The level a log statement logs at: the named level (by the logging
// service's names, without regard to case; -1, written as 255, for an
// unknown name), INFO (6) without a name.
int logLevel(Node levelName);

// The expression's code, then PRINT; natively, print of its value.
template <class B>
Code printStatement(const Site<B>& site, ExpressionValue<B>& value, int line) {
  Code code = std::move(value.code);
  emitOp(code, OP_PRINT, line);
  site.builder->print(value.native);
  return code;
}

// The three native blocks of a guarded log statement; made before its
// expression is walked, so that the expression's native code lands in the
// "log" block.
template <class B>
struct GuardedLog {
  typename B::BasicBlock test{};
  typename B::BasicBlock log{};
  typename B::BasicBlock end{};

  void open(const Site<B>& site) {
    test = site.builder->createBlock("iflog", site.native);
    log = site.builder->createBlock("log", site.native);
    end = site.builder->createBlock("endlog", site.native);
    site.builder->CreateBr(test);
    site.builder->SetInsertPoint(log);
  }
};

// A log statement: the expression's code, LOGLEVEL and the level byte.
// With guard (the guarded form), the merged stretch G of those behind
// IFLOG, G's length and the level byte, natively the level test in the
// "iflog" block branching around the "log" block.
template <class B>
Code logStatement(const Site<B>& site, ExpressionValue<B>& value, int level, int line,
                  std::type_identity_t<const GuardedLog<B>*> guard) {
  B& builder = *site.builder;
  Code logged = std::move(value.code);
  emitOp(logged, OP_LOGLEVEL, line);
  emitOp(logged, static_cast<uint8_t>(level & 0xFF), line);
  builder.log(site.first(), site.owner, level, value.native);
  if (guard == nullptr) return logged;
  Code merged = Interpreter::mergeToMacroOpcodes(logged);
  Code code;
  emitOp(code, OP_IFLOG, line);
  appendInt16(static_cast<int>(merged.count() > 0x7FFFFFFFu ? 0x7FFFFFFFu : merged.count()), code, line,
              "Too much code in log expression");
  emitOp(code, static_cast<uint8_t>(level & 0xFF), line);
  code.append(merged);
  builder.CreateBr(guard->end);
  builder.SetInsertPoint(guard->test);
  const typename B::Value enabled = builder.iflog(site.first(), site.owner, level);
  builder.CreateCondBr(enabled, guard->log, guard->end);
  builder.SetInsertPoint(guard->end);
  return code;
}

// DIE; natively, die.
template <class B>
Code dieStatement(const Site<B>& site, int line) {
  Code code;
  emitOp(code, OP_DIE, line);
  site.builder->die(site.first());
  return code;
}

// The GOTO placeholder of a break (-3) or continue (-2) that the enclosing
// loop resolves; natively, the branch to target. No target (no loop
// encloses the statement) raises the placeholder's message. Before the
// GOTO, one CATCH for each try block the jump leaves inside the loop
// (site.loopTries): the interpreter would otherwise keep them open, and a
// later exception would land in a handler no longer in force. Native code
// needs nothing: its exception edges are fixed per block.
template <class B>
Code loopJump(const Site<B>& site, const typename B::BasicBlock* target, bool isBreak, int line) {
  const char* message = isBreak ? "Internal error generating break" : "Internal error generating continue";
  if (target == nullptr) throw CompilerException(line, message, kInternalException);
  Code code;
  for (uint32_t i = 0; i < site.loopTries; ++i) emitOp(code, OP_CATCH, line);
  emitOp(code, OP_GOTO, line);
  appendInt16(isBreak ? -3 : -2, code, line, message);
  site.builder->CreateBr(*target);
  return code;
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
