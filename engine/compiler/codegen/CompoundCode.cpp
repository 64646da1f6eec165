/*
 * Lays out compound statements by merging their parts, measuring the merged lengths and joining
 * the parts with relative jumps. A jump distance counts from the byte after its two-byte operand,
 * so a forward jump over a part is just that part's length, and a backward one must include the
 * jump's own three bytes. Inner parts are therefore finished before the jumps around them. A
 * switch is built in steps: switchCase and switchDefault produce the pieces, and SwitchLayout
 * chains them through start, addCase and finish.
 */
#include "compiler/codegen/CompoundCode.h"

#include <climits>

#include "interpreter/Interpreter.h"
#include "types/OpcodeLookup.h"

namespace com::veloq::zavuvivivu::codegen {

// Capped because a larger count could wrap to a small int and pass the range check; half of
// INT_MAX leaves room for the small constants callers add.
int lengthOf(const Code& code) {
  const auto count = code.count();
  return count > static_cast<unsigned long>(INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(count);
}

Code merged(Code& code) { return Interpreter::mergeToMacroOpcodes(code); }

// The else part is merged first because its length is the operand of the GOTO closing the then
// part. With 5 bytes of then and 9 of else, that GOTO makes the then part 8 bytes, and IFNOT 8
// lands on the else part. thenPart is modified on the way.
void appendBranches(Code& out, Code& thenPart, Code& elsePart, int line, const char* thenMessage) {
  Code elseCode;
  if (!elsePart.empty()) {
    elseCode = merged(elsePart);
    emitOp(thenPart, OP_GOTO, line);
    appendInt16(lengthOf(elseCode), thenPart, line, "Too much code in else clause");
  }
  Code thenCode = merged(thenPart);
  emitOp(out, OP_IFNOT, line);
  appendInt16(lengthOf(thenCode), out, line, thenMessage);
  out.append(thenCode);
  out.append(elseCode);
}

// Expects out to leave a flag from the condition so far. If it is false, the duplicate makes IFNOT
// skip the rest and the original stays as the result; otherwise POP drops it and CHECKEMPTY
// supplies the new one.
void appendIfpresentName(Code& out, Code& value, unsigned local, int line) {
  Code part = std::move(value);
  emitOp(part, OP_DUP, line);
  emitOp(part, OP_UNPACKVALUE, line);
  emitOpU16(part, OP_LSTORE, static_cast<int>(local), line, "Too many local variables");
  emitOp(part, OP_CHECKEMPTY, line);
  Code evaluated = merged(part);
  emitOp(out, OP_DUP, line);
  emitOp(out, OP_IFNOT, line);
  // The extra 1 is the POP between the operand and the evaluated code.
  appendInt16(lengthOf(evaluated) + 1, out, line, "Too much code in ifpresent expression");
  emitOp(out, OP_POP, line);
  out.append(evaluated);
}

Code whileLoop(Code& condition, Code& body, int line) {
  Code k = merged(condition);
  Code b = merged(body);
  const int lk = lengthOf(k);
  const int lb = lengthOf(b);
  Code out;
  emitOp(out, OP_GOTO, line);
  appendInt16(lb, out, line, "Body of while clause too large");
  // Both targets are offsets from the start of the body: lb is the condition, and lk + lb + 3 lies
  // past the closing IF and its operand.
  Interpreter::fixupBreakandContinue(b, lk + lb + 3, lb);
  out.append(b);
  out.append(k);
  emitOp(out, OP_IF, line);
  // With a body of 10 bytes and a condition of 4 this is -17: the IF ends at byte 20 and the body
  // starts at byte 3, after the GOTO.
  appendInt16(-3 - (lk + lb), out, line, "Body of while clause too large");
  return out;
}

Code forLoop(Code& sequence, Code& prefix, Code& store, Code& body, unsigned counter, unsigned copy, int line) {
  const auto c = static_cast<int>(counter);
  const auto q = static_cast<int>(copy);
  Code start = std::move(sequence);
  emitOpU16(start, OP_LSTORE, q, line, "Too many local variables");
  emitOp(start, OP_ICONSTM1, line);
  emitOpU16(start, OP_LSTORE, c, line, "Too many local variables");
  emitOp(start, OP_GOTO, line);
  Code init = merged(start);
  Code b = merged(body);
  Code advance;
  emitOpU16(advance, OP_FORINC, c, line, "Too many local variables");
  appendUInt16(q, advance, line, "Too many local variables");
  Code step = merged(advance);
  Code load = std::move(prefix);
  emitOpU16(load, OP_LLOAD, q, line, "Too many local variables");
  emitOpU16(load, OP_LLOAD, c, line, "Too many local variables");
  emitOp(load, OP_SLOAD, line);
  load.append(store);
  emitOp(load, OP_GOTO, line);
  Code element = merged(load);
  // Must come before the next two appends: element and step still lack their own two-byte
  // operands, which the 4 stands for. Lengths 12, 5 and 10 give -31, the start of the body.
  // Passing this check also keeps the two forward distances below in range.
  appendInt16(-4 - (lengthOf(element) + lengthOf(step) + lengthOf(b)), element, line, "Body of for loop too large");
  appendInt16(lengthOf(b), init, line, "Body of for loop too large");
  appendInt16(lengthOf(element), step, line, "");
  // Now all operands are in place, so the sum is the loop's end, and continue lands on the FORINC
  // step.
  Interpreter::fixupBreakandContinue(b, lengthOf(step) + lengthOf(b) + lengthOf(element), lengthOf(b));
  Code out = std::move(init);
  out.append(b);
  out.append(step);
  out.append(element);
  return out;
}

Code switchCase(Code& body, unsigned peerType, bool primitive, unsigned local, int line) {
  Code b = merged(body);
  Code code;
  emitOp(code, OP_DUP, line);
  emitOpU16(code, OP_ISTYPE, static_cast<int>(peerType), line, "Case Type defined");
  emitOp(code, OP_IFNOT, line);
  // A failed test skips LSTORE (3 bytes), the body and the 3-byte GOTO that addCase or finish puts
  // behind the case; OLOAD adds 3 more. A primitive case with a 20-byte body jumps 29.
  appendInt16(lengthOf(b) + (primitive ? 9 : 6), code, line, "Case Not Satisfied");
  if (primitive) emitOpU16(code, OP_OLOAD, 0, line, "Setting unboxed value to reference variable");
  emitOpU16(code, OP_LSTORE, static_cast<int>(local), line, "Case Type defined");
  code.append(b);
  return merged(code);
}

Code switchDefault(Code& body, unsigned local, int line) {
  Code code;
  emitOpU16(code, OP_LSTORE, static_cast<int>(local), line, "Case Type defined");
  code.append(body);
  return merged(code);
}

void SwitchLayout::start(Code& value, int switchLine) {
  code_ = std::move(value);
  switchLine_ = switchLine;
  lastLine_ = switchLine;
}

void SwitchLayout::addCase(Code& caseCode, int caseLine) {
  // A finished case jumps over the next case onto the GOTO behind that one, so control hops from
  // GOTO to GOTO until the one from finish leaves the switch.
  if (hasCase_) {
    emitOp(code_, OP_GOTO, lastLine_);
    appendInt16(lengthOf(caseCode), code_, lastLine_, "Jump To Next GoTo");
  }
  code_.append(caseCode);
  lastLine_ = caseLine;
  hasCase_ = true;
}

Code SwitchLayout::finish(Code* defaultCode) {
  emitOp(code_, OP_GOTO, lastLine_);
  if (defaultCode != nullptr) {
    appendInt16(lengthOf(*defaultCode), code_, lastLine_, "Jump Out of the switch statement");
    code_.append(*defaultCode);
  } else {
    // The 1 skips UNMATCHEDSWITCHANY, which is reached only when the last case's test fails.
    appendInt16(1, code_, lastLine_, "Jump Out of the switch statement");
    emitOp(code_, OP_UNMATCHEDSWITCHANY, switchLine_);
  }
  return std::move(code_);
}

Code tryCatch(Code& protectedCode, Code& handler, int catchType, int catchLocal, int line) {
  Code guarded = std::move(protectedCode);
  emitOp(guarded, OP_CATCH, line);
  Code handlerCode;
  if (!handler.empty()) {
    handlerCode = merged(handler);
    emitOp(guarded, OP_GOTO, line);
    appendInt16(lengthOf(handlerCode), guarded, line, "Too much code in catch clause");
  }
  Code stretch = merged(guarded);
  Code out;
  emitOp(out, OP_TRY, line);
  // Counts the protected stretch with its CATCH and GOTO, but not the four operand bytes that
  // still follow here.
  appendInt16(lengthOf(stretch), out, line, "Too much code in try clause");
  appendUInt16(catchType, out, line, "Too many catch types");
  appendUInt16(catchLocal, out, line, "Too many catch targets");
  out.append(stretch);
  out.append(handlerCode);
  return out;
}

}  // namespace com::veloq::zavuvivivu::codegen
