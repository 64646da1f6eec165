// The builder's operations on values: action values and closures, integer
// division, strings and decimals, sequences (inline against their element
// ring), object fields, dictionaries, casts, the maths routines and the
// action prologue's stack check and returns.
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>

#include <stdexcept>
#include <string>

#include "native/BaseChildBuilder.h"
#include "native/EngineLayout.h"
#include "native/LLVMAction.h"
#include "native/LLVMBuilder.h"
#include "native/LLVMBuiltins.h"
#include "native/LLVMExternal.h"
#include "native/LLVMTypes.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq {

using zavuvivivu::ZavuvivivuAction;
using zavuvivivu::ZavuvivivuMethod;
using zavuvivivu::ZavuvivivuType;

namespace {

// The texts that generated code raises, reached through engine address
// symbols so that no copy of them lives in a module.
const char kIntDivByZero[] = "Integer divide by zero";
const char kIntModByZero[] = "Integer modulus by zero";
const char kArithmeticException[] = "ArithmeticException";
const char kOutOfBoundsSeq[] = "Out of bounds index passed to sequence [] operator";
const char kOutOfBoundsException[] = "IndexOutOfBoundsException";
const char kStackOverflow[] = "Stack overflow";
const char kStackOverflowException[] = "StackOverflowException";

// A runtime error: its message and exception type, each with its symbol.
struct RuntimeError {
  // All four pointers refer to constants with static storage. That matters because raise hands the
  // message and type to generated code as addresses, which have to stay valid for as long as that
  // code can run.
  const char* message;
  const char* messageSymbol;
  const char* type;
  const char* typeSymbol;
};

const RuntimeError kDivideByZero{kIntDivByZero, ".intDivByZero", kArithmeticException, ".arithmeticException"};
// Shares the exception text with kDivideByZero but names it by a different symbol, so the two
// entries reach one address under two names.
const RuntimeError kModulusByZero{kIntModByZero, ".intModByZero", kArithmeticException, ".arithExcp"};
const RuntimeError kOutOfBounds{kOutOfBoundsSeq, ".outOfBoundsSeq", kOutOfBoundsException, ".outOfBoundsExcp"};
const RuntimeError kOverflow{kStackOverflow, ".stackOverflow", kStackOverflowException, ".stackOverflowExcp"};

// One IR value per stream, each made by make(stream's builder, stream).
template <class Make>
LLVMValue eachStream(LLVMBuilder& builder, Make make) {
  // The streams are filled in order from 0, and make is called once for each. Within make,
  // operands must be taken with the same index s, because an LLVM instruction cannot use a value
  // that belongs to another function.
  LLVMValue made;
  for (unsigned s = 0; s < kStreamCount; ++s) made[s] = make(builder.stream(s), s);
  return made;
}

// The function pair emission is in.
LLVMFunction currentFunction(const LLVMBuilder& builder) {
  const LLVMBasicBlock block = builder.GetInsertBlock();
  LLVMFunction function;
  // A stream without an insert block gets a null function instead of a crash on getParent. A
  // caller that creates blocks in the result needs emission to be inside a function already.
  for (unsigned s = 0; s < kStreamCount; ++s) function[s] = block[s] != nullptr ? block[s]->getParent() : nullptr;
  return function;
}

// Invokes callee through the exception context, marks the call as not
// returning and ends the block.
void invokeNoReturn(LLVMBuilder& builder, ZavuvivivuAction* action, int line, const LLVMValue& instance,
                    const LLVMExternal* callee, const std::vector<LLVMValue>& arguments,
                    const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  // Goes through wrapInvoke rather than a plain call so that the exception raised by the helper
  // can reach catchBlock, when there is one, with its value left for exceptionSlot.
  const LLVMValue call = builder.wrapInvoke(action, line, instance, builder.helperDeclaration(callee), arguments,
                                            catchBlock, exceptionSlot);
  call.setDoesNotReturn();
  // LLVM requires every block to end in a terminator, and nothing may follow this one. The caller
  // has to set a new insert point before it emits anything else, as branchOrRaise does.
  builder.CreateUnreachable();
}

// throwRuntimeErrorImpl(instance, message, type, no interpreter exception).
void raise(LLVMBuilder& builder, const RuntimeError& error, ZavuvivivuAction* action, int line,
           const LLVMValue& instance, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  // Message and type travel as host addresses with a symbol each. Their order here must match the
  // order in the argument list below, since both have the same pointer type and a swap would not
  // be noticed by the type checks.
  const LLVMValue message = builder.createPointer(LLVMTypes::int8_ptr_t, error.message, error.messageSymbol);
  const LLVMValue type = builder.createPointer(LLVMTypes::int8_ptr_t, error.type, error.typeSymbol);
  const LLVMValue noCause = builder.createPointer(LLVMTypes::interpreter_runtime_exception_ptr_t, nullptr, ".ire");
  invokeNoReturn(builder, action, line, instance, throwRuntimeErrorBuiltin, {instance, message, type, noCause},
                 catchBlock, exceptionSlot);
}

// The blocks of a test that raises: their names, which is made first, and
// whether the tested condition holding means the error.
struct Guard {
  const char* error;
  const char* ok;
  // Affects just the order in which the two blocks are added to the function. Control flow is the
  // same either way.
  bool errorBlockFirst;
  // Lets a caller pass whichever comparison is natural: "divisor is not zero" holds in the good
  // case, while "frame is at or below the limit" holds in the bad one.
  bool errorWhenHolds;
};

const Guard kDivisorGuard{"error", "normal", false, false};
const Guard kBoundsGuard{"outofbounds", "inbounds", true, false};
const Guard kStackGuard{"stackOverflow", "noStackOverflow", true, true};

// Makes guard's blocks in function and branches on condition; raises error
// in the error block and continues emission in the other.
void branchOrRaise(LLVMBuilder& builder, const LLVMFunction& function, const LLVMValue& condition, const Guard& guard,
                   const RuntimeError& error, ZavuvivivuAction* action, int line, const LLVMValue& instance,
                   const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  // The condition must have been computed in the current block, which the conditional branch then
  // ends. Values computed before the guard remain usable after it, because the ok block is entered
  // from that branch alone.
  LLVMBasicBlock errorBlock;
  LLVMBasicBlock okBlock;
  if (guard.errorBlockFirst) {
    errorBlock = LLVMBasicBlock::Create(guard.error, function);
    okBlock = LLVMBasicBlock::Create(guard.ok, function);
  } else {
    okBlock = LLVMBasicBlock::Create(guard.ok, function);
    errorBlock = LLVMBasicBlock::Create(guard.error, function);
  }
  if (guard.errorWhenHolds) {
    // The first target is taken when the condition is true, so the two calls differ solely in the
    // order of the targets. For the stack guard a true condition goes to the error block; for the
    // divisor and bounds guards it goes to the ok block.
    builder.CreateCondBr(condition, errorBlock, okBlock);
  } else {
    builder.CreateCondBr(condition, okBlock, errorBlock);
  }
  // The error block is filled first and closed by the unreachable in raise. Moving to the ok block
  // last means the caller simply goes on emitting the normal path, but in a different block from
  // the one it was in before the call.
  builder.SetInsertPoint(errorBlock);
  raise(builder, error, action, line, instance, catchBlock, exceptionSlot);
  builder.SetInsertPoint(okBlock);
}

// The zero test in front of a division or remainder.
void checkDivisor(LLVMBuilder& builder, const RuntimeError& error, ZavuvivivuAction* action, int line,
                  const LLVMValue& instance, const LLVMValue& divisor, const LLVMBasicBlock& catchBlock,
                  const LLVMValue& exceptionSlot) {
  // The divisor is compared as a 64-bit integer, so it has to be an i64 value. The result is true
  // for a usable divisor, which is the sense kDivisorGuard expects.
  const LLVMValue nonZero = eachStream(builder, [&](BaseChildBuilder& b, unsigned s) {
    return b.CreateICmpNE(divisor[s], b.getInt64(0));
  });
  branchOrRaise(builder, currentFunction(builder), nonZero, kDivisorGuard, error, action, line, instance, catchBlock,
                exceptionSlot);
}

// The signature of an action type.
zavuvivivu::ZavuvivivuDynamicCallableType* signatureOf(ZavuvivivuType* type) {
  // The cast is tested while IR is being built, so a wrong type stops compilation with an
  // exception here and never turns into a runtime error of the generated code.
  auto* signature = dynamic_cast<zavuvivivu::ZavuvivivuDynamicCallableType*>(type);
  if (signature == nullptr) throw std::invalid_argument("Not an action type: " + type->getFullName());
  return signature;
}

// Gives the type that values are converted to and from at the ring's slots. Like signatureOf, it
// refuses any other kind of type at build time.
ZavuvivivuType* elementTypeOf(ZavuvivivuType* type) {
  auto* sequence = dynamic_cast<zavuvivivu::ZavuvivivuSequenceType*>(type);
  if (sequence == nullptr) throw std::invalid_argument("Not a sequence type: " + type->getFullName());
  return sequence->getElementType();
}

// Callers take both the key type and the value type from the result, so the one check covers both
// conversions.
zavuvivivu::ZavuvivivuDictionaryType* dictionaryTypeOf(ZavuvivivuType* type) {
  auto* dictionary = dynamic_cast<zavuvivivu::ZavuvivivuDictionaryType*>(type);
  if (dictionary == nullptr) throw std::invalid_argument("Not a dictionary type: " + type->getFullName());
  return dictionary;
}

// A call of an intrinsic over double, declared in the module on first use.
LLVMValue doubleIntrinsic(LLVMBuilder& builder, llvm::Intrinsic::ID id, const LLVMValue& value) {
  return eachStream(builder, [&](BaseChildBuilder& b, unsigned s) -> llvm::Value* {
    // getDeclaration finds or adds the declaration in the module that owns the insert block, so
    // the builder must be positioned in a block that is already part of a function. The type list
    // selects the double version of the overloaded intrinsic.
    llvm::Function* intrinsic =
        llvm::Intrinsic::getDeclaration(b.GetInsertBlock()->getModule(), id, {LLVMTypes::float64_t});
    return b.CreateCall(intrinsic, {value[s]});
  });
}

}  // namespace

// --- action values ---

LLVMValue LLVMBuilder::dynamicCall(ZAction* action, int line, const LLVMValue& instance, ZType* type,
                                   const LLVMValue& callable, const Values& arguments, const LLVMBasicBlock& catchBlock,
                                   const LLVMValue& exceptionSlot) {
  // Packs the arguments into a temporary array of generic values, has the helper call the target,
  // and unpacks the result by the signature. With two arguments the array has three slots, the
  // arguments go to slots 1 and 2, and the helper receives the address of slot 1.
  zavuvivivu::ZavuvivivuDynamicCallableType* signature = signatureOf(type);
  const unsigned count = static_cast<unsigned>(arguments.size());
  // Slot 0 stays free for the bound value of a closure.
  const LLVMValue array = getTmpCVArray(action, count + 1);
  for (unsigned k = 0; k < count; ++k) {
    // Arguments beyond the declared parameters are converted with a null type. For a signature of
    // one parameter called with two arguments, k = 0 uses the parameter's type and k = 1 uses
    // nullptr.
    ZavuvivivuType* parameter = k < signature->getParamCount() ? signature->getParamType(k) : nullptr;
    CreateStore(castToZavuvivivuValue(parameter, arguments[k]), tmpSlot(array, k + 1));
  }
  // The helper is told where the arguments start but not how many there are. With no arguments the
  // array asked for has slot 0 alone, and the address passed is the one just after it.
  const LLVMValue result = wrapInvoke(action, line, instance, helperDeclaration(dynamicCallBuiltin),
                                      {instance, callable, tmpSlot(array, 1)}, catchBlock, exceptionSlot);
  // The helper's result is a generic value whatever the action returns, so it needs the declared
  // return type to become a native one.
  return castFromZavuvivivuValue(signature->getReturnType(), result);
}

// Builds a callable value from a routine and, optionally, a first argument fixed in advance. The
// helper takes four arguments in either case, so an absent bound value is passed as a zero slot.
LLVMValue LLVMBuilder::createClosure(const LLVMValue& instance, ZType* type, zavuvivivu::ZavuvivivuRoutine* routine,
                                     const LLVMValue& bound) {
  zavuvivivu::ZavuvivivuDynamicCallableType* own = routine->getCallableType();
  // The bound value stands for the routine's first parameter and is therefore converted with that
  // parameter's type. The type is null when the routine has no callable type or no parameters.
  ZavuvivivuType* boundType = own != nullptr && own->getParamCount() > 0 ? own->getParamType(0) : nullptr;
  const LLVMValue boundSlot = bound.empty() ? getInt64(0) : castToZavuvivivuValue(boundType, bound);
  // type and routine are passed as pointers to the compiler's own objects, which therefore have to
  // live as long as code that can still create this closure.
  return createClosureBuiltin->call(
      this, {instance, createPointer(LLVMTypes::int8_ptr_t, type), createPointer(LLVMTypes::int8_ptr_t, routine), boundSlot},
      "");
}

// Uses a plain call and has no catch block parameter, unlike the operations built on wrapInvoke.
// The generic result is converted to the native form of the type that was constructed.
LLVMValue LLVMBuilder::defaultConstructor(const LLVMValue& instance, ZType* type) {
  return castFromZavuvivivuValue(
      type, defConsBuiltin->call(this, {instance, createPointer(LLVMTypes::int8_ptr_t, type)}, "defaultConstructed"));
}

// --- integer division ---

// After the zero test a divisor of -1 is replaced by 1 before the hardware
// divide (INT64_MIN / -1 traps on x86 and is undefined in IR); the quotient
// is then the dividend negated with wrapping, as the interpreter gives it,
// and the remainder 0.
LLVMValue LLVMBuilder::integerDivision(ZAction* action, int line, const LLVMValue& instance,
                                       const LLVMValue& dividend, const LLVMValue& divisor,
                                       const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  // Has to come first: it ends the current block and leaves emission in the one reached with a
  // non-zero divisor, so the divide below cannot run with zero.
  checkDivisor(*this, kDivideByZero, action, line, instance, divisor, catchBlock, exceptionSlot);
  return eachStream(*this, [&](BaseChildBuilder& b, unsigned s) {
    llvm::Value* minusOne = b.CreateICmpEQ(divisor[s], b.getInt64(-1));
    // A select does not skip work, so the divide is executed even when its result is thrown away.
    // That is why the divisor is swapped before the divide and not merely the result after it.
    // Other quotients truncate toward zero: -7 / 2 gives -3.
    llvm::Value* quotient = b.CreateSDiv(dividend[s], b.CreateSelect(minusOne, b.getInt64(1), divisor[s]));
    // For 7 / -1 the divide computes 7 / 1 and the select takes the negation, -7. For INT64_MIN /
    // -1 the negation wraps back to INT64_MIN. The negation carries no no-signed-wrap flag, which
    // would make that case poison.
    return b.CreateSelect(minusOne, b.CreateNeg(dividend[s]), quotient);
  });
}

// Mirrors integerDivision, with its own error message for a zero divisor. The remainder takes the
// sign of the dividend: -7 modulo 2 gives -1.
LLVMValue LLVMBuilder::integerModulus(ZAction* action, int line, const LLVMValue& instance, const LLVMValue& dividend,
                                      const LLVMValue& divisor, const LLVMBasicBlock& catchBlock,
                                      const LLVMValue& exceptionSlot) {
  checkDivisor(*this, kModulusByZero, action, line, instance, divisor, catchBlock, exceptionSlot);
  return eachStream(*this, [&](BaseChildBuilder& b, unsigned s) {
    llvm::Value* minusOne = b.CreateICmpEQ(divisor[s], b.getInt64(-1));
    // No second select is needed here, since every integer leaves remainder 0 when divided by 1,
    // which is also the right answer for -1. So 7 modulo -1 is computed as 7 modulo 1.
    return b.CreateSRem(dividend[s], b.CreateSelect(minusOne, b.getInt64(1), divisor[s]));
  });
}

// --- strings and decimals ---

LLVMValue LLVMBuilder::stringCat(const LLVMValue& instance, const LLVMValue& left, const LLVMValue& right) {
  return stringCatBuiltin->call(this, {instance, left, right}, "stringCatResult");
}

// Defines one member function that forwards both operands, in order, to a helper. The order
// matters for subtraction, division and the ordering tests. The operation's name also labels the
// IR value, so stringEqual yields "stringEqualResult". No instance is passed, so a helper that
// needs one, like string concatenation, cannot use this macro.
#define VQ_BINARY_HELPER(operation, slot)                                              \
  LLVMValue LLVMBuilder::operation(const LLVMValue& left, const LLVMValue& right) {    \
    return slot->call(this, {left, right}, #operation "Result");                      \
  }
VQ_BINARY_HELPER(stringEqual, stringEqualBuiltin)
VQ_BINARY_HELPER(stringNotEqual, stringNotEqualBuiltin)
VQ_BINARY_HELPER(stringLessThan, stringLessThanBuiltin)
VQ_BINARY_HELPER(stringLessThanEqual, stringLessThanEqualBuiltin)
VQ_BINARY_HELPER(stringGreaterThan, stringGreaterThanBuiltin)
VQ_BINARY_HELPER(stringGreaterThanEqual, stringGreaterThanEqualBuiltin)
VQ_BINARY_HELPER(decimalAddition, decimalAdditionBuiltin)
VQ_BINARY_HELPER(decimalSubtraction, decimalSubtractionBuiltin)
VQ_BINARY_HELPER(decimalMultiplication, decimalMultiplicationBuiltin)
VQ_BINARY_HELPER(decimalDivision, decimalDivisionBuiltin)
VQ_BINARY_HELPER(decimalEqual, decimalEqualBuiltin)
VQ_BINARY_HELPER(decimalNotEqual, decimalNotEqualBuiltin)
VQ_BINARY_HELPER(decimalLessThan, decimalLessThanBuiltin)
VQ_BINARY_HELPER(decimalLessThanEqual, decimalLessThanEqualBuiltin)
VQ_BINARY_HELPER(decimalGreaterThan, decimalGreaterThanBuiltin)
VQ_BINARY_HELPER(decimalGreaterThanEqual, decimalGreaterThanEqualBuiltin)
#undef VQ_BINARY_HELPER

LLVMValue LLVMBuilder::decimalNegation(const LLVMValue& operand) {
  return decimalNegationBuiltin->call(this, {operand}, "decimalNegationResult");
}

// --- sequences ---

void LLVMBuilder::sequenceAppend(ZType* type, const LLVMValue& instance, const LLVMValue& sequence,
                                 const LLVMValue& value) {
  // The helper stores generic values, so the native value is converted with the element type
  // first. Unlike the element access below, appending is left to the helper and does not touch the
  // ring fields inline.
  sequenceAppendBuiltin->call(this, {instance, sequence, castToZavuvivivuValue(elementTypeOf(type), value)}, "");
}

// Asks the helper whether the index is valid and returns the answer for the program to use. It
// raises nothing; sequenceValidIndexCheck is the variant that does.
LLVMValue LLVMBuilder::sequenceValidIndex(const LLVMValue& sequence, const LLVMValue& index) {
  return sequenceValidIndexBuiltin->call(this, {sequence, index}, "sequenceValidIndex");
}

// The ring is embedded in the sequence object, so this is address arithmetic without a load. The
// result is what the getCBP functions expect as store; passing them the sequence itself would read
// the wrong offsets.
LLVMValue LLVMBuilder::getSequenceItemsRef(const LLVMValue& sequence) {
  return CreateFieldAddress(sequence, EngineLayout::sequenceElements(), "items");
}

// Nothing is remembered between calls: this and the other ring accessors emit a fresh load each
// time, so a value reflects the ring at the point where the load stands.
LLVMValue LLVMBuilder::getCBPItemTable(const LLVMValue& store) {
  return CreateLoad(LLVMTypes::cvalue_ptr_t, CreateFieldAddress(store, EngineLayout::ringTable()), "table");
}

LLVMValue LLVMBuilder::getCBPHead(const LLVMValue& store) {
  return CreateLoad(LLVMTypes::size_t, CreateFieldAddress(store, EngineLayout::ringHead()), "head");
}

LLVMValue LLVMBuilder::getCBPTail(const LLVMValue& store) {
  return CreateLoad(LLVMTypes::size_t, CreateFieldAddress(store, EngineLayout::ringTail()), "tail");
}

LLVMValue LLVMBuilder::getCBPTableMask(const LLVMValue& store) {
  return CreateLoad(LLVMTypes::size_t, CreateFieldAddress(store, EngineLayout::ringMask()), "mask");
}

// Turns a logical index into a table slot. Masking replaces a modulus, which works because the
// capacity, mask + 1, is a power of two. With mask 7 and head 6, index 3 gives 9 & 7 = slot 1. The
// index is not checked here, so an index past the end still yields a slot in the table, just not a
// valid element.
LLVMValue LLVMBuilder::getCBPTableIndex(const LLVMValue& store, const LLVMValue& index) {
  const LLVMValue head = getCBPHead(store);
  const LLVMValue mask = getCBPTableMask(store);
  return eachStream(*this, [&](BaseChildBuilder& b, unsigned s) {
    return b.CreateAnd(b.CreateAdd(head[s], index[s]), mask[s], "slot");
  });
}

// The tail is one past the last element, and it is smaller than the head once the contents run
// over the table's end. With mask 7, head 6 and tail 2 the size is 8 + 2 - 6 = 4; with head 2 and
// tail 5 it is 0 + 5 - 2 = 3.
LLVMValue LLVMBuilder::getCBPSize(const LLVMValue& store) {
  const LLVMValue head = getCBPHead(store);
  const LLVMValue tail = getCBPTail(store);
  const LLVMValue mask = getCBPTableMask(store);
  return eachStream(*this, [&](BaseChildBuilder& b, unsigned s) {
    // Equal head and tail count as empty, because the comparison is strict and wrap stays 0. A
    // ring must therefore keep at least one slot free, or a full one would read as size 0.
    llvm::Value* wrap = b.CreateSelect(b.CreateICmpUGT(head[s], tail[s]), b.CreateAdd(mask[s], b.getInt64(1)),
                                       b.getInt64(0), "wrap");
    return b.CreateSub(b.CreateAdd(wrap, tail[s]), head[s], "size");
  });
}

LLVMValue LLVMBuilder::sequenceSize(const LLVMValue& sequence) { return getCBPSize(getSequenceItemsRef(sequence)); }

void LLVMBuilder::sequenceValidIndexCheck(const LLVMValue& sequence, const LLVMValue& index, const LLVMValue& instance,
                                          ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                                          const LLVMValue& exceptionSlot) {
  // For an empty sequence the size is 0 and no unsigned index is below it, so every index raises.
  // Index and size are compared directly and must both be 64 bits wide.
  const LLVMValue size = sequenceSize(sequence);
  // Unsigned: a negative index is a huge one, so one compare covers both ends.
  const LLVMValue inBounds =
      eachStream(*this, [&](BaseChildBuilder& b, unsigned s) { return b.CreateICmpULT(index[s], size[s]); });
  branchOrRaise(*this, currentFunction(*this), inBounds, kBoundsGuard, kOutOfBounds, action, line, instance,
                catchBlock, exceptionSlot);
}

LLVMValue LLVMBuilder::getSequenceMemberRef(const LLVMValue& sequence, const LLVMValue& index,
                                            const LLVMValue& instance, ZAction* action, int line,
                                            const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  // The check must precede the address computation, since getCBPTableIndex would fold a bad index
  // onto some other slot without complaint. It also moves emission to the "inbounds" block, where
  // the loads below are placed.
  sequenceValidIndexCheck(sequence, index, instance, action, line, catchBlock, exceptionSlot);
  const LLVMValue store = getSequenceItemsRef(sequence);
  const LLVMValue table = getCBPItemTable(store);
  const LLVMValue slot = getCBPTableIndex(store, index);
  return eachStream(*this, [&](BaseChildBuilder& b, unsigned s) {
    // The result is the address of a slot in the current table, meant for immediate use by the
    // load or store that follows. The in-bounds flag relies on the masked slot lying within the
    // table.
    return b.CreateInBoundsGEP(LLVMTypes::cvalue_t, table[s], slot[s], "element");
  });
}

LLVMValue LLVMBuilder::sequenceLoad(ZType* type, const LLVMValue& sequence, const LLVMValue& index,
                                    const LLVMValue& instance, ZAction* action, int line,
                                    const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  // Looked up before anything is emitted, so a type that is not a sequence is rejected without
  // leaving a half-built bounds check behind.
  ZavuvivivuType* element = elementTypeOf(type);
  const LLVMValue slot = getSequenceMemberRef(sequence, index, instance, action, line, catchBlock, exceptionSlot);
  return castFromZavuvivivuValue(element, CreateLoad(LLVMTypes::cvalue_t, slot));
}

LLVMValue LLVMBuilder::sequenceLoad(ZType* type, const LLVMValue& sequence, unsigned index, const LLVMValue& instance,
                                    ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                                    const LLVMValue& exceptionSlot) {
  // A constant index gets the same runtime bounds check as a computed one, since the sequence's
  // length is not known while building.
  return sequenceLoad(type, sequence, getInt64(index), instance, action, line, catchBlock, exceptionSlot);
}

LLVMValue LLVMBuilder::sequenceStore(ZType* type, const LLVMValue& instance, const LLVMValue& sequence,
                                     const LLVMValue& index, const LLVMValue& value, ZAction* action, int line,
                                     const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  // The conversion is emitted before the slot's address is taken, so whatever code it needs does
  // not come between the address and the store. It also runs ahead of the bounds check, even when
  // the index then proves bad.
  const LLVMValue converted = castToZavuvivivuValue(elementTypeOf(type), value);
  const LLVMValue slot = getSequenceMemberRef(sequence, index, instance, action, line, catchBlock, exceptionSlot);
  return eachStream(*this, [&](BaseChildBuilder& b, unsigned s) { return b.CreateStore(converted[s], slot[s]); });
}

void LLVMBuilder::sequenceCheckExpectedSize(const LLVMValue& sequence, const LLVMValue& expected,
                                            const LLVMValue& instance, ZAction* action, int line,
                                            const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  // The helper takes the instance last, unlike the other helpers invoked in these functions. The
  // invoke is made for the exception it may raise, and its result is dropped.
  wrapInvoke(action, line, instance, helperDeclaration(sequenceCheckExpectedSizeBuiltin), {sequence, expected, instance},
             catchBlock, exceptionSlot);
}

void LLVMBuilder::sequenceCheckExpectedSize(const LLVMValue& sequence, unsigned expected, const LLVMValue& instance,
                                            ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                                            const LLVMValue& exceptionSlot) {
  sequenceCheckExpectedSize(sequence, getInt64(expected), instance, action, line, catchBlock, exceptionSlot);
}

// --- object fields ---

LLVMValue LLVMBuilder::eventLoad(ZType* type, const LLVMValue& object, unsigned index) {
  // The same index selects both the member's type and its slot, so the two numberings have to
  // agree. A mismatch would reinterpret the slot's bits as another type.
  return castFromZavuvivivuValue(type->getMemberType(index),
                                 CreateLoad(LLVMTypes::cvalue_t, getEventMemberRef(object, index)));
}

LLVMValue LLVMBuilder::eventStore(ZType* type, const LLVMValue& /*instance*/, const LLVMValue& object, unsigned index,
                                  const LLVMValue& value) {
  // Fields hold generic values, as sequence slots do, so the native value is converted with the
  // declared member type before it is written.
  const LLVMValue converted = castToZavuvivivuValue(type->getMemberType(index), value);
  const LLVMValue slot = getEventMemberRef(object, index);
  return eachStream(*this, [&](BaseChildBuilder& b, unsigned s) { return b.CreateStore(converted[s], slot[s]); });
}

// --- dictionaries ---

LLVMValue LLVMBuilder::dictionaryLoad(ZType* type, const LLVMValue& dictionary, const LLVMValue& key,
                                      const LLVMValue& instance, ZAction* action, int line,
                                      const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  zavuvivivu::ZavuvivivuDictionaryType* dictionaryType = dictionaryTypeOf(type);
  // The lookup is left to the helper, which works on generic values: the key goes in converted by
  // the key type and the result comes back by the value type. It is invoked through the exception
  // context, so a failing lookup can reach the catch block.
  const LLVMValue value =
      wrapInvoke(action, line, instance, helperDeclaration(dictionaryLoadBuiltin),
                 {instance, dictionary, castToZavuvivivuValue(dictionaryType->getKeyType(), key)}, catchBlock,
                 exceptionSlot);
  return castFromZavuvivivuValue(dictionaryType->getValueType(), value);
}

void LLVMBuilder::dictionaryStore(ZType* type, const LLVMValue& instance, const LLVMValue& dictionary,
                                  const LLVMValue& key, const LLVMValue& value, ZAction* action, int line,
                                  const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  zavuvivivu::ZavuvivivuDictionaryType* dictionaryType = dictionaryTypeOf(type);
  wrapInvoke(action, line, instance, helperDeclaration(dictionaryStoreBuiltin),
             {instance, dictionary, castToZavuvivivuValue(dictionaryType->getKeyType(), key),
              castToZavuvivivuValue(dictionaryType->getValueType(), value)},
             catchBlock, exceptionSlot);
}

// Differs from dictionaryStore in the helper alone; the conversions and the argument order are the
// same and should be changed together.
void LLVMBuilder::dictionaryStoreCheckDupKey(ZType* type, const LLVMValue& instance, const LLVMValue& dictionary,
                                             const LLVMValue& key, const LLVMValue& value, ZAction* action, int line,
                                             const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  zavuvivivu::ZavuvivivuDictionaryType* dictionaryType = dictionaryTypeOf(type);
  wrapInvoke(action, line, instance, helperDeclaration(dictionaryStoreCheckDupKeyBuiltin),
             {instance, dictionary, castToZavuvivivuValue(dictionaryType->getKeyType(), key),
              castToZavuvivivuValue(dictionaryType->getValueType(), value)},
             catchBlock, exceptionSlot);
}

LLVMValue LLVMBuilder::dictionarySize(const LLVMValue& dictionary) {
  // Reads the entry count straight from the dictionary object, without a call. The field's offset
  // comes from EngineLayout, so that description must match the engine's real layout.
  return CreateLoad(LLVMTypes::int64_t, CreateFieldAddress(dictionary, EngineLayout::dictionaryCount()), "count");
}

// --- casts, `any` and optional values ---

LLVMValue LLVMBuilder::castCheck(ZType* target, const LLVMValue& value, const LLVMValue& instance, ZAction* action,
                                 int line, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  // The helper is invoked for its exception, not its result. When it returns, the original value
  // is handed back still in generic form, so the caller has to convert it, whereas castOpt returns
  // a value already converted to the target.
  wrapInvoke(action, line, instance, helperDeclaration(castCheckBuiltin),
             {instance, createPointer(LLVMTypes::int8_ptr_t, target), value}, catchBlock, exceptionSlot);
  return value;
}

LLVMValue LLVMBuilder::castOpt(ZType* target, const LLVMValue& value, const LLVMValue& instance) {
  return castFromZavuvivivuValue(
      target, castOptBuiltin->call(this, {instance, createPointer(LLVMTypes::int8_ptr_t, target), value}, "castOptBuiltin"));
}

// Returns the helper's answer as it is. The type comes first and no instance is passed, in
// contrast to castOpt.
LLVMValue LLVMBuilder::isType(ZType* type, const LLVMValue& value) {
  return isTypeBuiltin->call(this, {createPointer(LLVMTypes::int8_ptr_t, type), value}, "isTypeBuiltin");
}

void LLVMBuilder::unmatchedSwitchAny(const LLVMValue& instance, const LLVMValue& value, ZAction* action, int line,
                                     const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  // Ends the current block. A caller that goes on emitting, for instance the code after the
  // switch, has to choose a new insert point first.
  invokeNoReturn(*this, action, line, instance, unmatchedSwitchAnyBuiltin, {instance, value}, catchBlock,
                 exceptionSlot);
}

LLVMValue LLVMBuilder::checkEmpty(const LLVMValue& value) {
  return checkEmptyBuiltin->call(this, {value}, "checkEmptyBuiltin");
}

// Takes the generic value out of its wrapper through the helper and then converts it to type.
// checkEmpty, by contrast, returns its helper's result without conversion.
LLVMValue LLVMBuilder::unpackValue(ZType* type, const LLVMValue& value) {
  return castFromZavuvivivuValue(type, unpackValueBuiltin->call(this, {value}, "unpackValueBuiltin"));
}

// --- floats and maths ---

LLVMValue LLVMBuilder::intToFloat(const LLVMValue& value) {
  // The conversion is signed and rounds where a double has too few bits: 2^53 + 1 becomes 2^53.
  return eachStream(*this, [&](BaseChildBuilder& b, unsigned s) { return b.CreateSIToFP(value[s], LLVMTypes::float64_t); });
}

LLVMValue LLVMBuilder::floatBitEquals(const LLVMValue& left, const LLVMValue& right) {
  return eachStream(*this, [&](BaseChildBuilder& b, unsigned s) {
    return b.CreateICmpEQ(b.CreateBitCast(left[s], LLVMTypes::int64_t), b.CreateBitCast(right[s], LLVMTypes::int64_t),
                          "bitEquals");
  });
}

// Square root and absolute value use LLVM intrinsics, which the optimiser understands and a target
// can often turn into a single instruction. The functions from exp onward are calls to external
// routines.
LLVMValue LLVMBuilder::sqrt(const LLVMValue& value) { return doubleIntrinsic(*this, llvm::Intrinsic::sqrt, value); }
LLVMValue LLVMBuilder::fabs(const LLVMValue& value) { return doubleIntrinsic(*this, llvm::Intrinsic::fabs, value); }
LLVMValue LLVMBuilder::exp(const LLVMValue& value) { return expFunction->call(this, {value}, ""); }
LLVMValue LLVMBuilder::ln(const LLVMValue& value) { return lnFunction->call(this, {value}, ""); }
LLVMValue LLVMBuilder::log10(const LLVMValue& value) { return log10Function->call(this, {value}, ""); }
LLVMValue LLVMBuilder::sin(const LLVMValue& value) { return sinFunction->call(this, {value}, ""); }
LLVMValue LLVMBuilder::cos(const LLVMValue& value) { return cosFunction->call(this, {value}, ""); }
LLVMValue LLVMBuilder::tan(const LLVMValue& value) { return tanFunction->call(this, {value}, ""); }
LLVMValue LLVMBuilder::asin(const LLVMValue& value) { return asinFunction->call(this, {value}, ""); }
LLVMValue LLVMBuilder::acos(const LLVMValue& value) { return acosFunction->call(this, {value}, ""); }
LLVMValue LLVMBuilder::atan(const LLVMValue& value) { return atanFunction->call(this, {value}, ""); }
// The order is y, then x, as in the C library; swapping them gives a different angle.
LLVMValue LLVMBuilder::atan2(const LLVMValue& y, const LLVMValue& x) { return atan2Function->call(this, {y, x}, ""); }

// Emits a method's body in place of a call when it has an inline form. An empty result means
// nothing was emitted and the caller must make the ordinary call. args must hold as many values as
// the form reads, two for atan2 and floatBitEquals, since the count is not checked.
LLVMValue LLVMBuilder::generateLLVMIR(ZavuvivivuMethod* method, const Values& args) {
  using Form = ZavuvivivuMethod::InlineForm;
  // There is no default case, so compilers that check switches over enumerations can point out a
  // form added later and not handled here.
  switch (method->inlineForm()) {
    case Form::none: return {};
    case Form::exp: return exp(args[0]);
    case Form::fabs: return fabs(args[0]);
    case Form::ln: return ln(args[0]);
    case Form::log10: return log10(args[0]);
    case Form::sqrt: return sqrt(args[0]);
    case Form::sin: return sin(args[0]);
    case Form::cos: return cos(args[0]);
    case Form::asin: return asin(args[0]);
    case Form::acos: return acos(args[0]);
    case Form::tan: return tan(args[0]);
    case Form::atan: return atan(args[0]);
    case Form::atan2: return atan2(args[0], args[1]);
    case Form::floatBitEquals: return floatBitEquals(args[0], args[1]);
    case Form::intToFloat: return intToFloat(args[0]);
    case Form::dictionarySize: return dictionarySize(args[0]);
    case Form::sequenceSize: return sequenceSize(args[0]);
  }
  // Reached if the form matches none of the cases; the empty value then has the same meaning as
  // for Form::none.
  return {};
}

// --- prologue and returns ---

void LLVMBuilder::stackCheck(ZAction* action, const LLVMValue& instance, const LLVMFunction& function, unsigned line) {
  const LLVMValue frame = eachStream(*this, [&](BaseChildBuilder& b, unsigned s) -> llvm::Value* {
    llvm::Function* frameAddress = llvm::Intrinsic::getDeclaration(b.GetInsertBlock()->getModule(),
                                                                   llvm::Intrinsic::frameaddress, {LLVMTypes::int8_ptr_t});
    // Level 0 asks for the frame of the function being emitted, so the test measures the depth of
    // the action that has just been entered.
    return b.CreateCall(frameAddress, {b.getInt32(0)}, "frame");
  });
  // The limit is two loads away: the instance holds a pointer to a data block, and that block
  // holds the limit. Both are read on every entry, so a changed limit applies from the next call.
  const LLVMValue data =
      CreateLoad(LLVMTypes::int8_ptr_t, CreateFieldAddress(instance, EngineLayout::mthreadLLVMData()), "llvmData");
  const LLVMValue limit =
      CreateLoad(LLVMTypes::int8_ptr_t, CreateFieldAddress(data, EngineLayout::llvmDataStackLimit()), "stackLimit");
  // The stack grows toward lower addresses, so a deeper frame has a smaller address. With a limit
  // of 0x1000, a frame at 0x1000 raises and one at 0x1010 passes. The comparison is unsigned
  // because these are addresses.
  const LLVMValue tooDeep =
      eachStream(*this, [&](BaseChildBuilder& b, unsigned s) { return b.CreateICmpULE(frame[s], limit[s]); });
  // Never caught here: the overflow leaves the action being entered.
  branchOrRaise(*this, function, tooDeep, kStackGuard, kOverflow, action, static_cast<int>(line), instance,
                LLVMBasicBlock(), LLVMValue());
}

// Registers the action under its normal-stream function so that actionReturnVoid can find it. This
// has to happen before the function's returns are emitted, and the action must stay alive until
// then, as the map keeps a bare pointer. Registering the same function again replaces the entry.
void LLVMBuilder::noteActionFunction(LLVMAction* native) {
  actionsByFunction_[native->getActionFunction()[kNormalStream]] = native;
}

LLVMValue LLVMBuilder::actionReturnVoid(const LLVMValue& instance) {
  const auto started = actionsByFunction_.find(insertFunction()[kNormalStream]);
  // A function that was not registered is no error: its return is emitted without the write-back.
  // When there is one, it has to be emitted ahead of the return, since no instruction can follow a
  // block's terminator.
  if (started != actionsByFunction_.end()) started->second->writeBackParameters(this);
  removeActionFromProfilerBuiltin->call(this, {instance}, "");
  return eachStream(*this, [](BaseChildBuilder& b, unsigned) { return b.CreateRetVoid(); });
}

LLVMValue LLVMBuilder::actionReturn(const LLVMValue& instance, const LLVMValue& value) {
  // The value was computed before this point, so the work of evaluating it falls before the action
  // is taken off the profiler. The call must precede the return instruction, which ends the block.
  removeActionFromProfilerBuiltin->call(this, {instance}, "");
  return eachStream(*this, [&](BaseChildBuilder& b, unsigned s) { return b.CreateRet(value[s]); });
}

}  // namespace com::veloq
