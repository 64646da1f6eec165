// OperatorCode: the code of ROZ operators and casts: arithmetic, shifts and
// string concatenation, unary minus, comparisons and equality, the logical
// operators with short-circuit evaluation of boolean `and` and `or`, and
// the four forms of a cast. Each helper takes its operands' results (code
// and native value), moves their code into its own and adds one
// instruction, or a few, with the operator node's line; the native value
// is built through the builder of the site. Templates over the builder;
// see CodegenSupport.h.
//
// An operand type an operator has no form for raises CompilerException
// naming the operator ("OtherInternalException"): the checker accepts no
// such program, so these are internal errors.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_OPERATORCODE_H
#define VQENGINE_COMPILER_CODEGEN_OPERATORCODE_H

#include <utility>

#include "types/CompilerException.h"
#include "compiler/codegen/ActionCode.h"
#include "compiler/codegen/ReferenceCompare.h"
#include "compiler/codegen/RoutineCalls.h"
#include "interpreter/Interpreter.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::codegen {

enum class Arithmetic { plus, minus, times, divide, modulo, shiftLeft, shiftRight };
enum class Comparison { less, lessEqual, greater, greaterEqual, equal, notEqual };
enum class Logical { orOp, andOp, xorOp };

[[noreturn]] inline void operatorTypeError(int line, const char* message) {
  throw CompilerException(line, message, kInternalException);
}

// l's code then r's code, moved into a fresh result.
template <class B>
ExpressionValue<B> joinOperands(ExpressionValue<B>& l, ExpressionValue<B>& r) {
  ExpressionValue<B> out;
  out.code = std::move(l.code);
  out.code.append(r.code);
  return out;
}

// A binary arithmetic, shift or concatenation operator whose result has
// type. The native shift count is masked to 0..63, as the interpreter
// shifts, so that both agree for every count.
template <class B>
ExpressionValue<B> arithmetic(const Site<B>& site, Arithmetic op, ZavuvivivuType* type, ExpressionValue<B>& l,
                              ExpressionValue<B>& r, int line) {
  ExpressionValue<B> out = joinOperands(l, r);
  B& b = *site.builder;
  const bool isInt = type == ZavuvivivuType::integerType;
  const bool isFloat = type == ZavuvivivuType::floatType;
  const bool isDecimal = type == ZavuvivivuType::decimalType;
  auto finish = [&](uint8_t opcode, typename B::Value native) {
    emitOp(out.code, opcode, line);
    out.native = native;
    return std::move(out);
  };
  switch (op) {
    case Arithmetic::plus:
      if (isInt) return finish(OP_IADD, b.CreateAdd(l.native, r.native));
      if (isFloat) return finish(OP_FADD, b.CreateFAdd(l.native, r.native));
      if (isDecimal) return finish(OP_DADD, b.decimalAddition(l.native, r.native));
      if (type == ZavuvivivuType::stringType) {
        return finish(OP_SCAT, b.stringCat(site.first(), l.native, r.native));
      }
      operatorTypeError(line, "wrong type for + operator in code generator");
    case Arithmetic::minus:
      if (isInt) return finish(OP_ISUB, b.CreateSub(l.native, r.native));
      if (isFloat) return finish(OP_FSUB, b.CreateFSub(l.native, r.native));
      if (isDecimal) return finish(OP_DSUB, b.decimalSubtraction(l.native, r.native));
      operatorTypeError(line, "wrong type for - operator in code generator");
    case Arithmetic::times:
      if (isInt) return finish(OP_IMUL, b.CreateMul(l.native, r.native));
      if (isFloat) return finish(OP_FMUL, b.CreateFMul(l.native, r.native));
      if (isDecimal) return finish(OP_DMUL, b.decimalMultiplication(l.native, r.native));
      operatorTypeError(line, "wrong type for * operator in code generator");
    case Arithmetic::divide:
      if (isInt) {
        return finish(OP_IDIV, b.integerDivision(site.action, line, site.first(), l.native, r.native,
                                                 site.exceptionBlock, site.exceptionValue));
      }
      if (isFloat) return finish(OP_FDIV, b.CreateFDiv(l.native, r.native));
      if (isDecimal) return finish(OP_DDIV, b.decimalDivision(l.native, r.native));
      operatorTypeError(line, "wrong type for / operator in code generator");
    case Arithmetic::modulo:
      if (isInt) {
        return finish(OP_IMOD, b.integerModulus(site.action, line, site.first(), l.native, r.native,
                                                site.exceptionBlock, site.exceptionValue));
      }
      operatorTypeError(line, "wrong type for mod operator in code generator");
    case Arithmetic::shiftLeft:
      return finish(OP_ISL, b.CreateShl(l.native, b.CreateAnd(r.native, b.getInt64(63))));
    case Arithmetic::shiftRight:
      return finish(OP_ISR, b.CreateAShr(l.native, b.CreateAnd(r.native, b.getInt64(63))));
  }
  return out;
}

// Unary minus of an operand whose result has type (a negated literal is a
// constant and never comes here).
template <class B>
ExpressionValue<B> negate(const Site<B>& site, ZavuvivivuType* type, ExpressionValue<B>& e, int line) {
  ExpressionValue<B> out;
  out.code = std::move(e.code);
  B& b = *site.builder;
  if (type == ZavuvivivuType::integerType) {
    emitOp(out.code, OP_INEG, line);
    out.native = b.CreateNeg(e.native);
  } else if (type == ZavuvivivuType::floatType) {
    emitOp(out.code, OP_FNEG, line);
    out.native = b.CreateFNeg(e.native);
  } else if (type == ZavuvivivuType::decimalType) {
    emitOp(out.code, OP_DNEG, line);
    out.native = b.decimalNegation(e.native);
  } else {
    operatorTypeError(line, "wrong type for unary - operator in code generator");
  }
  return out;
}

// A comparison chosen by the left operand's type: one instruction for the
// primitive types and strings; for objects the protected reference
// ordering (catchType: the peer index of the exception type it may raise)
// or reference equality. Float != is unordered: NaN != NaN is true.
template <class B>
ExpressionValue<B> compare(const Site<B>& site, Comparison op, ZavuvivivuType* leftType, unsigned catchType,
                           ExpressionValue<B>& l, ExpressionValue<B>& r, int line) {
  using Op = BinaryOperation<B>;
  struct Row {
    ZavuvivivuType* type;
    uint8_t opcodes[6];
    Op natives[6];
  };
  static const char* const messages[6] = {"wrong operand type for less than",
                                          "wrong operand type for less than or equal",
                                          "wrong operand type for greater than",
                                          "wrong operand type for greater than or equal",
                                          "wrong operand type for equality",
                                          "wrong operand type for inequality"};
  const Row rows[] = {
      {ZavuvivivuType::integerType,
       {OP_ILT, OP_ILTE, OP_IGT, OP_IGTE, OP_IEQ, OP_INEQ},
       {&B::CreateICmpSLT, &B::CreateICmpSLE, &B::CreateICmpSGT, &B::CreateICmpSGE, &B::CreateICmpEQ,
        &B::CreateICmpNE}},
      {ZavuvivivuType::floatType,
       {OP_FLT, OP_FLTE, OP_FGT, OP_FGTE, OP_FEQ, OP_FNEQ},
       {&B::CreateFCmpOLT, &B::CreateFCmpOLE, &B::CreateFCmpOGT, &B::CreateFCmpOGE, &B::CreateFCmpOEQ,
        &B::CreateFCmpUNE}},
      {ZavuvivivuType::decimalType,
       {OP_DLT_, OP_DLTE, OP_DGT, OP_DGTE, OP_DEQ, OP_DNEQ},
       {&B::decimalLessThan, &B::decimalLessThanEqual, &B::decimalGreaterThan, &B::decimalGreaterThanEqual,
        &B::decimalEqual, &B::decimalNotEqual}},
      {ZavuvivivuType::stringType,
       {OP_SLT, OP_SLTE, OP_SGT, OP_SGTE, OP_SEQ, OP_SNEQ},
       {&B::stringLessThan, &B::stringLessThanEqual, &B::stringGreaterThan, &B::stringGreaterThanEqual,
        &B::stringEqual, &B::stringNotEqual}},
  };
  const auto k = static_cast<unsigned>(op);
  const bool equality = op == Comparison::equal || op == Comparison::notEqual;
  ExpressionValue<B> out = joinOperands(l, r);
  B& b = *site.builder;
  for (const Row& row : rows) {
    if (row.type != leftType) continue;
    emitOp(out.code, row.opcodes[k], line);
    out.native = (b.*row.natives[k])(l.native, r.native);
    return out;
  }
  if (equality && leftType == ZavuvivivuType::boolType) {
    emitOp(out.code, op == Comparison::equal ? OP_BEQ : OP_BXOR, line);
    out.native = op == Comparison::equal ? b.CreateICmpEQ(l.native, r.native) : b.CreateICmpNE(l.native, r.native);
    return out;
  }
  if (leftType == nullptr || leftType->isPrimitive) operatorTypeError(line, messages[k]);
  if (equality) {
    emitOp(out.code, OP_B_REQ, line);
    out.native = b.referenceEqual(l.native, r.native, site.action, line, site.first(), site.exceptionBlock,
                                  site.exceptionValue);
    if (op == Comparison::notEqual) {
      emitOp(out.code, OP_BNOT, line);
      out.native = b.CreateNot(out.native);
    }
    return out;
  }
  out.native = generateReferenceCompare(site, line, out.code, catchType, rows[0].opcodes[k], rows[0].natives[k],
                                        l.native, r.native);
  return out;
}

// The native state of a boolean `and` or `or` between its operands: the
// right operand's block, the block where both paths meet, and the block
// the left operand ended in. Inactive (no blocks) for the integer forms.
template <class B>
struct ShortCircuit {
  bool active = false;
  bool isOr = false;
  typename B::BasicBlock rhs{};
  typename B::BasicBlock merge{};
  typename B::BasicBlock leftEnd{};

  // Before the left operand: a boolean result makes the walk short-circuit.
  void begin(const Site<B>& site, bool orOperator, ZavuvivivuType* type) {
    isOr = orOperator;
    active = type == ZavuvivivuType::boolType;
    if (!active) return;
    rhs = site.builder->makeBlock("rhs", site.native);
    merge = site.builder->makeBlock("merge", site.native);
  }

  // After the left operand: branch past the right operand when left decides.
  void afterLeft(const Site<B>& site, typename B::Value left) {
    if (!active) return;
    B& b = *site.builder;
    if (isOr) {
      b.CreateCondBr(left, merge, rhs);
    } else {
      b.CreateCondBr(left, rhs, merge);
    }
    leftEnd = b.GetInsertBlock();
    b.addBlock(rhs);
    b.SetInsertPoint(rhs);
  }
};

// The whole `and`, `or` (with sc as walked) or `xor` with result type.
// Boolean and/or: L, DUP, IF (or IFNOT) over POP and R's merged code.
template <class B>
ExpressionValue<B> logical(const Site<B>& site, Logical op, ShortCircuit<B>& sc, ZavuvivivuType* type,
                           ExpressionValue<B>& l, ExpressionValue<B>& r, int line) {
  B& b = *site.builder;
  const bool isBool = type == ZavuvivivuType::boolType;
  const bool isInt = type == ZavuvivivuType::integerType;
  if (op != Logical::xorOp && sc.active) {
    ExpressionValue<B> out;
    out.code = std::move(l.code);
    emitOp(out.code, OP_DUP, line);
    emitOp(out.code, sc.isOr ? OP_IF : OP_IFNOT, line);
    Code merged = Interpreter::mergeToMacroOpcodes(r.code);
    r.code.clear();
    const uint64_t offset = merged.count() + 1;
    appendInt16(offset > 0x8000u ? 0x8000 : static_cast<int>(offset), out.code, line,
                sc.isOr ? "Too much code on RHS of or" : "Too much code on RHS of and");
    emitOp(out.code, OP_POP, line);
    out.code.append(merged);
    const typename B::BasicBlock rightEnd = b.GetInsertBlock();
    b.CreateBr(sc.merge);
    b.addBlock(sc.merge);
    b.SetInsertPoint(sc.merge);
    out.native = b.CreateBoolPHI(2, sc.isOr ? "orresult" : "andresult");
    b.addIncoming(out.native, l.native, sc.leftEnd);
    b.addIncoming(out.native, r.native, rightEnd);
    return out;
  }
  ExpressionValue<B> out = joinOperands(l, r);
  switch (op) {
    case Logical::orOp:
      if (!isInt) operatorTypeError(line, "wrong operand type for or operator");
      emitOp(out.code, OP_IOR, line);
      out.native = b.CreateOr(l.native, r.native);
      break;
    case Logical::andOp:
      if (!isInt) operatorTypeError(line, "wrong operand type for and operator");
      emitOp(out.code, OP_IAND, line);
      out.native = b.CreateAnd(l.native, r.native);
      break;
    case Logical::xorOp:
      if (!isBool && !isInt) operatorTypeError(line, "wrong operand type for xor operator");
      emitOp(out.code, isBool ? OP_BXOR : OP_IXOR, line);
      out.native = b.CreateXor(l.native, r.native);
      break;
  }
  return out;
}

// `not`: BNOT on a boolean, INOT on an integer; one native not for both.
template <class B>
ExpressionValue<B> logicalNot(const Site<B>& site, ZavuvivivuType* type, ExpressionValue<B>& e, int line) {
  if (type != ZavuvivivuType::boolType && type != ZavuvivivuType::integerType) {
    operatorTypeError(line, "wrong operand type for not operator");
  }
  ExpressionValue<B> out;
  out.code = std::move(e.code);
  emitOp(out.code, type == ZavuvivivuType::boolType ? OP_BNOT : OP_INOT, line);
  out.native = site.builder->CreateNot(e.native);
  return out;
}

// A cast of e (of type source) to target, whose peer-type index is k: to an
// optional CASTOPT; a primitive to `any` boxes it; an object to `any` adds
// nothing; otherwise CASTCHECK, and for a primitive target OLOAD 0 of the
// box's value.
template <class B>
ExpressionValue<B> cast(const Site<B>& site, ZavuvivivuType* target, unsigned k, ZavuvivivuType* source,
                        ExpressionValue<B>& e, int line) {
  ExpressionValue<B> out;
  out.code = std::move(e.code);
  out.native = e.native;
  B& b = *site.builder;
  if (dynamic_cast<ZavuvivivuOptionalType*>(target) != nullptr) {
    emitOpU16(out.code, OP_CASTOPT, static_cast<int>(k), line, "Cast to Type");
    out.native = b.castOpt(target, e.native, site.first());
    return out;
  }
  if (dynamic_cast<ZavuvivivuAnyType*>(target) != nullptr) {
    if (source == nullptr || !source->isPrimitive) return out;
    ZavuvivivuTypeDependent* box = boxOf(source);
    ZavuvivivuRoutine* constructor = box != nullptr ? box->getRoutine("::init::") : nullptr;
    if (constructor == nullptr) throw CompilerException(line, "Internal error in code generator", kInternalException);
    ExpressionValue<B> boxed = genRoutineCall(site, site.owner, constructor, {e.native}, line);
    out.code.append(boxed.code);
    out.native = boxed.native;
    return out;
  }
  emitOpU16(out.code, OP_CASTCHECK, static_cast<int>(k), line, "Cast to Type");
  b.castCheck(target, e.native, site.first(), site.action, line, site.exceptionBlock, site.exceptionValue);
  if (target != nullptr && target->isPrimitive) {
    emitOpU16(out.code, OP_OLOAD, 0, line, "Too many fields in event");
    out.native = b.eventLoad(dynamic_cast<ZavuvivivuType*>(boxOf(target)), e.native, 0);
  }
  return out;
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
