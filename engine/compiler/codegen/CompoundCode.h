// CompoundCode: the byte-code layouts of the compound statements (if,
// ifpresent, while, for, switch, try) and the native pieces they share: the
// "merge" block a construct's fall-through branches meet in, entering a
// detached block, and the conversion of a value into the slot it is stored
// in (optional wrapping, boxing into `any`).
//
// Every layout measures a distance only on a stretch it has passed through
// the macro merging pass, so the distance stays right when the enclosing
// action is merged again. Every distance, slot and index goes through the
// range-checked appenders with its own message.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_COMPOUNDCODE_H
#define VQENGINE_COMPILER_CODEGEN_COMPOUNDCODE_H

#include <cstdint>

#include "types/CompilerException.h"
#include "compiler/codegen/ActionCode.h"
#include "compiler/codegen/CodegenSupport.h"
#include "compiler/codegen/RoutineCalls.h"
#include "types/ZavuvivivuOptionalType.h"

namespace com::veloq::zavuvivivu::codegen {

// The number of bytes of code, as a jump operand (past the 16-bit range it
// still fails the appender's check).
int lengthOf(const Code& code);

// code passed once through the macro merging pass.
Code merged(Code& code);

// IFNOT over the then part, which ends in a GOTO over the else part when
// that has code, then the else part; appended to out (which holds the
// condition). thenMessage names the IFNOT's limit.
void appendBranches(Code& out, Code& thenPart, Code& elsePart, int line, const char* thenMessage);

// One name of an ifpresent: DUP, IFNOT over the rest, POP, then the value's
// code, DUP, UNPACKVALUE, LSTORE local, CHECKEMPTY (merged).
void appendIfpresentName(Code& out, Code& value, unsigned local, int line);

// GOTO to the condition, the body, the condition, IF back to the body; the
// body's break and continue land after the loop and on the condition.
Code whileLoop(Code& condition, Code& body, int line);

// The for loop over the sequence: its value kept in local copy, the counter
// from -1, FORINC advancing it and leaving the loop past the last element,
// the element stored through the loop variable's prefix and store code.
Code forLoop(Code& sequence, Code& prefix, Code& store, Code& body, unsigned counter, unsigned copy, int line);

// One case of a switch: DUP, ISTYPE peerType, IFNOT to the next test
// (OLOAD 0 unboxes a primitive), LSTORE local, the body (merged).
Code switchCase(Code& body, unsigned peerType, bool primitive, unsigned local, int line);
// The default: LSTORE local, the body (merged).
Code switchDefault(Code& body, unsigned local, int line);

// Joins a switch's value code, its cases (each behind a GOTO over it from
// the previous case) and its end: the default or the unmatched tail.
class SwitchLayout {
 public:
  // Begins with the switched value's code.
  void start(Code& value, int switchLine);
  void addCase(Code& caseCode, int caseLine);
  // With a default: GOTO over it, then it. Without (null): GOTO 1 and
  // UNMATCHEDSWITCHANY.
  Code finish(Code* defaultCode);

 private:
  Code code_;
  int switchLine_ = -1;
  int lastLine_ = -1;
  bool hasCase_ = false;
};

// TRY with the handler's distance, the catch type and the catch local, the
// protected code ending in CATCH (and a GOTO over a non-empty handler), the
// handler.
Code tryCatch(Code& protectedCode, Code& handler, int catchType, int catchLocal, int line);

// Counts one open try block in the innermost loop (null: no loop) for the
// life of the protected block's rule, on every path out of it.
class OpenTry {
 public:
  explicit OpenTry(uint32_t* count) : count_(count) {
    if (count_ != nullptr) ++*count_;
  }
  ~OpenTry() {
    if (count_ != nullptr) --*count_;
  }
  OpenTry(const OpenTry&) = delete;
  OpenTry& operator=(const OpenTry&) = delete;

 private:
  uint32_t* count_;
};

// Appends a detached block to the action's function and moves there.
template <class B>
void enterBlock(const Site<B>& site, typename B::BasicBlock block) {
  site.builder->addBlock(block);
  site.builder->SetInsertPoint(block);
}

// The construct's "merge" block, made on the first branch that falls
// through.
template <class B>
struct MergeBlock {
  typename B::BasicBlock block{};
  bool made = false;

  // Ends a branch: a branch whose block has no terminator goes to merge.
  void close(const Site<B>& site) {
    if (site.builder->isInsertBlockTerminated()) return;
    if (!made) {
      block = site.builder->makeBlock("merge", site.native);
      made = true;
    }
    site.builder->CreateBr(block);
  }
  // Continues after the construct in merge, when some branch reaches it.
  void enter(const Site<B>& site) {
    if (made) enterBlock(site, block);
  }
};

// Whether a case of type takes its value out of the box an `any` holds
// (the primitives with a boxed form), and the box's type.
inline bool unboxes(ZavuvivivuType* type) { return type != nullptr && type->isPrimitive && boxOf(type) != nullptr; }
inline ZavuvivivuType* boxedTypeOf(ZavuvivivuType* type) { return dynamic_cast<ZavuvivivuType*>(boxOf(type)); }

// Replaces value by the result of wrapper's "::init::" called with it. A
// wrapper without one is refused: storing the bare value where a wrapped
// one is expected would break the interpreter later.
template <class B>
void wrapValue(const Site<B>& site, ZavuvivivuTypeDependent* wrapper, ExpressionValue<B>& value, int line) {
  ZavuvivivuRoutine* init = wrapper->getRoutine("::init::");
  if (init == nullptr) {
    throw CompilerException(line, "Internal error: " + wrapper->getFullName() + " has no \"::init::\"",
                            kInternalException);
  }
  ExpressionValue<B> call = genRoutineCall(site, site.owner, init, {value.native}, line);
  value.code.append(call.code);
  value.native = call.native;
}

// Boxes value (of the primitive valueType) into an `any` by its boxed
// type's "::init::"; any other value stays as it is.
template <class B>
void boxPrimitive(const Site<B>& site, ZavuvivivuType* valueType, ExpressionValue<B>& value, int line) {
  ZavuvivivuTypeDependent* box = valueType != nullptr && valueType->isPrimitive ? boxOf(valueType) : nullptr;
  if (box != nullptr) wrapValue(site, box, value, line);
}

// Boxes value when it goes into a slot of type `any`.
template <class B>
void boxInto(const Site<B>& site, ZavuvivivuType* slotType, ZavuvivivuType* valueType, ExpressionValue<B>& value,
             int line) {
  if (slotType == ZavuvivivuType::anyType) boxPrimitive(site, valueType, value, line);
}

// The conversion of a value of type valueType stored into a target of type
// target: wrapped by the optional type's "::init::" when target is the
// optional of valueType, boxed when target is `any`, else none.
template <class B>
void coerceForStore(const Site<B>& site, ZavuvivivuType* target, ZavuvivivuType* valueType, ExpressionValue<B>& value,
                    int line) {
  if (target != nullptr && valueType != nullptr && target == ZavuvivivuOptionalType::checkOptionalType(valueType)) {
    wrapValue(site, target, value, line);
    return;
  }
  boxInto(site, target, valueType, value, line);
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
