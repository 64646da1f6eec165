// OperatorCode: the code of `+` on integers and strings and of the six
// comparisons: the operands' code, one instruction chosen by type, and the
// matching native operation. `+` is chosen by the operator's own type, a
// comparison by its left operand's. Templates over the builder; see
// CodegenSupport.h.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_OPERATORCODE_H
#define VQENGINE_COMPILER_CODEGEN_OPERATORCODE_H

#include <cstdint>

#include "compiler/CompilerException.h"
#include "compiler/codegen/CodegenSupport.h"
#include "interpreter/OpcodeLookup.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::codegen {

enum class Comparison { lessThan, lessThanEqual, greaterThan, greaterThanEqual, equal, notEqual };

// One comparison's instruction and native operation for each operand type
// it has one for (kNoOp: none), and its type error.
template <class B>
struct ComparisonRow {
  using Operation = typename B::Value (B::*)(typename B::Value, typename B::Value);
  uint8_t integerOp;
  uint8_t floatOp;
  uint8_t decimalOp;
  uint8_t stringOp;
  int booleanOp;
  const char* integerPredicate;
  const char* floatPredicate;
  Operation decimal;
  Operation string;
  const char* message;
};

inline constexpr int kNoOp = -1;

template <class B>
const ComparisonRow<B>& comparisonRow(Comparison op) {
  static const ComparisonRow<B> rows[] = {
      {OP_ILT, OP_FLT, OP_DLT_, OP_SLT, kNoOp, "slt", "olt", &B::decimalLessThan, &B::stringLessThan,
       "wrong operand type for less than"},
      {OP_ILTE, OP_FLTE, OP_DLTE, OP_SLTE, kNoOp, "sle", "ole", &B::decimalLessThanEqual, &B::stringLessThanEqual,
       "wrong operand type for less than or equal"},
      {OP_IGT, OP_FGT, OP_DGT, OP_SGT, kNoOp, "sgt", "ogt", &B::decimalGreaterThan, &B::stringGreaterThan,
       "wrong operand type for greater than"},
      {OP_IGTE, OP_FGTE, OP_DGTE, OP_SGTE, kNoOp, "sge", "oge", &B::decimalGreaterThanEqual,
       &B::stringGreaterThanEqual, "wrong operand type for greater than or equal"},
      {OP_IEQ, OP_FEQ, OP_DEQ, OP_SEQ, OP_BEQ, "eq", "oeq", &B::decimalEqual, &B::stringEqual,
       "wrong operand type for equality"},
      {OP_INEQ, OP_FNEQ, OP_DNEQ, OP_SNEQ, OP_BXOR, "ne", "une", &B::decimalNotEqual, &B::stringNotEqual,
       "wrong operand type for inequality"},
  };
  return rows[static_cast<int>(op)];
}

// l + r of the operator's type: IADD on integers, SCAT on strings; any
// other type has no code here yet.
template <class B>
ExpressionValue<B> addition(const Site<B>& site, Node node, ZavuvivivuType* type, ExpressionValue<B>& l,
                            ExpressionValue<B>& r) {
  const int line = lineOf(node);
  ExpressionValue<B> out;
  out.code = std::move(l.code);
  out.code.append(r.code);
  if (type == ZavuvivivuType::integerType) {
    emitOp(out.code, OP_IADD, line);
    out.native = site.builder->CreateAdd(l.native, r.native);
  } else if (type == ZavuvivivuType::stringType) {
    emitOp(out.code, OP_SCAT, line);
    out.native = site.builder->stringCat(site.first(), l.native, r.native);
  } else if (type == ZavuvivivuType::floatType || type == ZavuvivivuType::decimalType) {
    unsupported(node, "arithmetic operators");
  } else {
    throw CompilerException(line, "wrong type for + operator in code generator", kInternalException);
  }
  return out;
}

// l op r by the left operand's type leftType: primitives and strings by
// their own instruction, other values by reference for == and !=.
// Ordering values that are not primitive has no code here yet.
template <class B>
ExpressionValue<B> comparison(const Site<B>& site, Node node, Comparison op, ZavuvivivuType* leftType,
                              ExpressionValue<B>& l, ExpressionValue<B>& r) {
  const int line = lineOf(node);
  const ComparisonRow<B>& row = comparisonRow<B>(op);
  B& builder = *site.builder;
  ExpressionValue<B> out;
  out.code = std::move(l.code);
  out.code.append(r.code);
  if (leftType == ZavuvivivuType::integerType) {
    emitOp(out.code, row.integerOp, line);
    out.native = builder.CreateICmp(row.integerPredicate, l.native, r.native);
  } else if (leftType == ZavuvivivuType::floatType) {
    emitOp(out.code, row.floatOp, line);
    out.native = builder.CreateFCmp(row.floatPredicate, l.native, r.native);
  } else if (leftType == ZavuvivivuType::decimalType) {
    emitOp(out.code, row.decimalOp, line);
    out.native = (builder.*row.decimal)(l.native, r.native);
  } else if (leftType == ZavuvivivuType::stringType) {
    emitOp(out.code, row.stringOp, line);
    out.native = (builder.*row.string)(l.native, r.native);
  } else if (leftType == ZavuvivivuType::boolType && row.booleanOp != kNoOp) {
    emitOp(out.code, static_cast<uint8_t>(row.booleanOp), line);
    out.native = builder.CreateICmp(row.integerPredicate, l.native, r.native);
  } else if (leftType == nullptr || leftType->isPrimitive) {
    throw CompilerException(line, row.message, kInternalException);
  } else if (op == Comparison::equal || op == Comparison::notEqual) {
    emitOp(out.code, OP_B_REQ, line);
    out.native = builder.referenceEqual(l.native, r.native, site.action, line, site.first(), site.exceptionBlock,
                                        site.exceptionValue);
    if (op == Comparison::notEqual) {
      emitOp(out.code, OP_BNOT, line);
      out.native = builder.CreateNot(out.native);
    }
  } else {
    unsupported(node, "ordering comparisons of values that are not primitive");
  }
  return out;
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
