// ReferenceCompare: the ordering comparison (<, <=, >, >=) of two object
// references. B_RCMP orders the references as an integer, which is then
// compared with 0; when ordering them raises an exception of the catch
// type the checker annotated, the result is false instead. Templates over
// the builder; see CodegenSupport.h.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_REFERENCECOMPARE_H
#define VQENGINE_COMPILER_CODEGEN_REFERENCECOMPARE_H

#include "compiler/codegen/CodegenSupport.h"
#include "interpreter/Interpreter.h"
#include "types/OpcodeLookup.h"

namespace com::veloq::zavuvivivu::codegen {

// Appends to code (which already pushes both operands) the protected
// comparison: TRY over B_RCMP, ICONST0, opcode, CATCH and a GOTO past the
// handler POP, POP, ICONST0. Natively: the builder's reference ordering in
// a "try" block, its exception checked in a "catch" block, the two joined
// in "merge" by the boolean PHI "refcompareresult", which is returned.
template <class B>
typename B::Value generateReferenceCompare(const Site<B>& site, int line, Code& code, unsigned catchType,
                                           uint8_t opcode,
                                           BinaryOperation<B> compare,
                                           typename B::Value lhs, typename B::Value rhs) {
  Code handler;
  emitOp(handler, OP_POP, line);
  emitOp(handler, OP_POP, line);
  emitOp(handler, OP_ICONST0, line);
  Code mergedHandler = Interpreter::mergeToMacroOpcodes(handler);
  Code body;
  emitOp(body, OP_B_RCMP, line);
  emitOp(body, OP_ICONST0, line);
  emitOp(body, opcode, line);
  emitOp(body, OP_CATCH, line);
  emitOp(body, OP_GOTO, line);
  appendInt16(static_cast<int>(mergedHandler.count()), body, line, "Too much code in catch clause");
  Code mergedBody = Interpreter::mergeToMacroOpcodes(body);
  emitOp(code, OP_TRY, line);
  appendInt16(static_cast<int>(mergedBody.count()), code, line, "Too much code in try clause");
  appendUInt16(static_cast<int>(catchType), code, line, "Too many catch types");
  appendUInt16(0xFFFF, code, line, "Too many catch targets");
  code.append(mergedBody);
  code.append(mergedHandler);

  B& b = *site.builder;
  const typename B::BasicBlock catchBlock = b.makeBlock("catch", site.native);
  const typename B::BasicBlock tryBlock = b.makeBlock("try", site.native);
  const typename B::BasicBlock mergeBlock = b.makeBlock("merge", site.native);
  b.CreateCondBr(b.getBool(true), tryBlock, catchBlock);
  b.addBlock(tryBlock);
  b.SetInsertPoint(tryBlock);
  const typename B::Value slot = b.getTmpCVArrayEntry(site.native, 0);
  const typename B::Value ordering = b.referenceCompare(lhs, rhs, site.action, line, site.first(), catchBlock, slot);
  const typename B::Value result = (b.*compare)(ordering, b.getInt64(0));
  const typename B::BasicBlock tryEnd = b.GetInsertBlock();
  b.CreateBr(mergeBlock);
  b.addBlock(catchBlock);
  b.SetInsertPoint(catchBlock);
  b.checkCompareException(b.CreateLoad(slot), site.action, line, site.first(), site.exceptionBlock,
                          site.exceptionValue);
  const typename B::BasicBlock catchEnd = b.GetInsertBlock();
  b.CreateBr(mergeBlock);
  b.addBlock(mergeBlock);
  b.SetInsertPoint(mergeBlock);
  const typename B::Value phi = b.CreateBoolPHI(2, "refcompareresult");
  b.addIncoming(phi, result, tryEnd);
  b.addIncoming(phi, b.getBool(false), catchEnd);
  return phi;
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
