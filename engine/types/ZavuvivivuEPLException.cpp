/*
 * Builds exception values, fills their stack traces and turns them into text. The engine-side
 * factories all end in the three-argument one, which calls make and then stores message and type;
 * the stack is added afterwards, either from a thread's native record or through the walk
 * installed for interpreted code. Both sources go through appendFrame, so the order in which
 * frames are handed over is the order of the trace. Code that changes the trace reaches it through
 * liveStackTrace, while the text functions read it as it stands and accept null.
 */
#include "types/ZavuvivivuEPLException.h"

#include <atomic>
#include <ostream>
#include <sstream>

#include "types/CodeSource.h"
#include "engineclient/StringBuffer.h"
#include "execution/MThread.h"
#include "execution/LLVMStackTrace.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "types/ZavuvivivuEPLExceptionType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuStackTraceElement.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

const char* const ZavuvivivuEPLException::messageFieldName = "message";
const char* const ZavuvivivuEPLException::typeFieldName = "type";
const char* const ZavuvivivuEPLException::stackTraceFieldName = "stackTrace";
// Indexed by Field, so the entries must stay in the order kMessage, kType, kStackTrace.
const char* const ZavuvivivuEPLException::fieldNames[kFieldCount] = {messageFieldName, typeFieldName,
                                                                   stackTraceFieldName};

namespace {

// The cast is unchecked: v must hold a non-null exception, which the ROZ methods below rely on for
// args[0].
ZavuvivivuEPLException* exceptionOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuEPLException*>(v.o); }

// The text of a string field; a field never set reads as empty.
const char* textOf(ZavuvivivuValue v) {
  // The pointer is borrowed from the string object and is usable only as long as that string is.
  return v.o == nullptr ? "" : static_cast<ZavuvivivuString*>(v.o)->getText();
}

ZavuvivivuValue newString(const char* text, const CorrObjBaseConstructorArgs& args) {
  return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, args, false));
}

// The interpreter's frame walk, installed when the engine loads.
std::atomic<ZavuvivivuEPLException::InterpreterStackWalk> interpreterStackWalk{nullptr};

}  // namespace

// Every position other than kStackTrace answers string, so a new field of another type needs its
// own case here.
ZavuvivivuType* ZavuvivivuEPLException::fieldType(unsigned i) {
  return i == kStackTrace ? ZavuvivivuType::seqStackTraceElementType : ZavuvivivuType::stringType;
}

// --- engine-side construction ---

ZavuvivivuEPLException* ZavuvivivuEPLException::make(const CorrObjBaseConstructorArgs& args) {
  auto* e = MakeInstance<ZavuvivivuEPLException>(ZavuvivivuType::exceptionType, visitors::Initialise(args, false));
  // Gives the trace field a sequence of its own from the same construction arguments as the
  // exception, so that frames can be appended straight away.
  fieldType(kStackTrace)->initialise(e->fields_[kStackTrace], args);
  return e;
}

// Makes both strings with the thread's construction arguments and passes on noStack as false, so
// the stack is always asked for here.
ZavuvivivuEPLException* ZavuvivivuEPLException::factory(const char* message, const char* type,
                                                        InterpreterState* state, MThread* thread) {
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(thread);
  const ZavuvivivuValue m = newString(message, args);
  const ZavuvivivuValue t = newString(type, args);
  return factory(m, t, state, thread, false);
}

ZavuvivivuEPLException* ZavuvivivuEPLException::factory(const ZavuvivivuValue& message, const ZavuvivivuValue& type,
                                                        InterpreterState* state, MThread* thread, bool noStack) {
  // The exception is complete before its stack is added, since addStack appends to the new value's
  // own trace.
  ZavuvivivuEPLException* e = factory(message, type, thread);
  if (!noStack) e->addStack(state, thread);
  return e;
}

ZavuvivivuEPLException* ZavuvivivuEPLException::factory(const ZavuvivivuValue& message, const ZavuvivivuValue& type,
                                                        MThread* thread) {
  ZavuvivivuEPLException* e = make(MThread::getCorrObjConsArgs(thread));
  // Replaces the values make left in these two fields. The trace is not touched, so it is still
  // empty on return.
  e->fields_[kMessage] = message;
  e->fields_[kType] = type;
  return e;
}

ZavuvivivuSequence* ZavuvivivuEPLException::liveStackTrace() {
  // Only a damaged or hand-made persisted row leaves the trace null.
  if (fields_[kStackTrace].o == nullptr) {
    // No thread is passed in here, so the construction arguments come from the exception's owner.
    fieldType(kStackTrace)->initialise(fields_[kStackTrace], MThread::getCorrObjConsArgs(getOwner()));
  }
  return getStackTrace();
}

// Adds at the end of the trace, so callers must deliver frames innermost first. A null trace is
// replaced by an empty one before the append.
void ZavuvivivuEPLException::appendFrame(MThread* thread, const CorrObjBaseConstructorArgs& args, const char* owner,
                                         const char* action, const std::string& file, unsigned line) {
  auto* element = ZavuvivivuStackTraceElement::factory(owner, action, file, line, args);
  liveStackTrace()->append(ZavuvivivuValue::fromObject(element), thread);
}

// Appends to whatever the trace already holds: a second call puts its frames after the earlier
// ones instead of replacing them. A non-null state selects the interpreter's walk, and thread then
// only supplies the construction arguments and the append.
void ZavuvivivuEPLException::addStack(InterpreterState* state, MThread* thread) {
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(thread);
  if (state == nullptr) {
    // The code runs natively: its stack is the instance's native record.
    const MThread::LLVMData* data = thread != nullptr ? thread->peekLLVMData() : nullptr;
    // With no thread, no native data or no recorded stack there is nothing to add, and the trace
    // stays as it was.
    if (data == nullptr || data->stackTrace == nullptr) return;
    const LLVMStackTrace& trace = *data->stackTrace;
    for (std::size_t i = 0; i < trace.size(); ++i) {
      const ZavuvivivuAction* action = trace.entry(i).action;
      // Helpers raised from outside any action's frame record none.
      if (action == nullptr) continue;
      // An action without an owner gives an empty owner name and an empty file name; an owner
      // without a source still gives its name, with an empty file name. The frame is added in both
      // cases.
      const ZavuvivivuTypeDependent* owner = action->getOwner();
      const CodeSource* source = owner != nullptr ? owner->getSource() : nullptr;
      appendFrame(thread, args, owner != nullptr ? owner->getFullName().c_str() : "", action->getName().c_str(),
                  source != nullptr ? source->getFilename() : "", static_cast<unsigned>(trace.entry(i).line));
    }
    return;
  }
  // The acquire load pairs with the release store in setInterpreterStackWalk, so a thread that
  // sees the walk also sees what was written before it was installed.
  InterpreterStackWalk walk = interpreterStackWalk.load(std::memory_order_acquire);
  if (walk == nullptr) return;
  // The callback captures thread and args by reference, so the walk must make its calls before it
  // returns and must not keep the callback.
  walk(state, [&](const char* owner, const char* action, const std::string& file, unsigned line) {
    appendFrame(thread, args, owner, action, file, line);
  });
}

void ZavuvivivuEPLException::setInterpreterStackWalk(InterpreterStackWalk walk) {
  interpreterStackWalk.store(walk, std::memory_order_release);
}

// Position 0 is the innermost end: with a trace of g, h, prepending f gives f, g, h. The element
// is made for the exception's owner, as no thread is passed in.
void ZavuvivivuEPLException::prependStack(const char* owner, const char* action, const char* file,
                                          unsigned long line) {
  MThread* thread = getOwner();
  auto* element = ZavuvivivuStackTraceElement::factory(owner, action, file, static_cast<unsigned>(line),
                                                       MThread::getCorrObjConsArgs(thread));
  liveStackTrace()->insert(thread, ZavuvivivuValue::fromObject(element), 0);
}

// --- reading ---

ZavuvivivuSequence* ZavuvivivuEPLException::getStackTrace() const {
  return static_cast<ZavuvivivuSequence*>(fields_[kStackTrace].o);
}

const char* ZavuvivivuEPLException::getMessage() { return textOf(fields_[kMessage]); }

const char* ZavuvivivuEPLException::getExceptionType() { return textOf(fields_[kType]); }

void ZavuvivivuEPLException::addStackTrace(std::ostream& out) {
  out << "Stack dump:";
  ZavuvivivuSequence* trace = getStackTrace();
  // A null trace counts as size 0 and prints like an empty one, so dumping never has to create a
  // sequence.
  const uint64_t n = trace == nullptr ? 0 : trace->size();
  if (n == 0) {
    out << "\n\t<empty>";
    return;
  }
  for (uint64_t i = 0; i < n; ++i) {
    StringBuffer text;
    ZavuvivivuType::stackTraceElementType->toString((*trace)[i], text, false, nullptr);
    out << "\n\t";
    // Written by length, so the buffer needs no terminating zero.
    out.write(text.data, text.size);
  }
}

std::string ZavuvivivuEPLException::toStringOnlyStackTrace() {
  std::ostringstream out;
  addStackTrace(out);
  return out.str();
}

std::string ZavuvivivuEPLException::toStringWithStackTrace() {
  std::ostringstream out;
  // For type "ArithmeticException", message "Integer divide by zero" and no frames this gives
  // "ArithmeticException - Integer divide by zero", then "Stack dump:" and an indented "<empty>",
  // each on its own line.
  out << getExceptionType() << " - " << getMessage() << "\n";
  addStackTrace(out);
  return out.str();
}

// --- text ---

void ZavuvivivuEPLException::applyVisitor(visitors::ToString& v) {
  v.out << ZavuvivivuEPLExceptionType::kQualifiedName;
  visitors::ToString::Stepper stepper(v, "(,)", kTextFieldCount);
  // Stops at kTextFieldCount, 2, so positions 0 and 1 are written and the trace at 2 is left out.
  // The parse below must keep to the same fields in the same order to read this text back.
  for (unsigned i = 0; i < kTextFieldCount; ++i) {
    v.valueType = fieldType(i);
    v.writeValue(fields_[i]);
    stepper.step();
  }
}

void ZavuvivivuEPLException::applyVisitor(visitors::ParseString& v) {
  v.eventString.expect(ZavuvivivuEPLExceptionType::kQualifiedName);
  v.eventString.expect('(');
  for (unsigned i = 0; i < kTextFieldCount; ++i) {
    // A comma is expected before every field but the first, and spaces after a value are skipped
    // so that they may precede the comma or the closing bracket.
    if (i != 0) v.eventString.expect(',');
    v.valueType = fieldType(i);
    v.parseValue(fields_[i]);
    v.eventString.skipSpaces();
  }
  v.eventString.expect(')');
  // The text carries no trace, so the field is given an empty one once the closing bracket has
  // been read.
  fieldType(kStackTrace)->initialise(fields_[kStackTrace], v.constructorArgs);
}

// --- ROZ methods ---

ZavuvivivuValue ZavuvivivuEPLException::Methods::constructWithMessageAndType(MThread* instance,
                                                                            ZavuvivivuValue* args) {
  // Uses the factory without a stack, so an exception constructed by ROZ code starts with an empty
  // trace. Here args[0] is the message, not a receiver.
  return ZavuvivivuValue::fromObject(factory(args[0], args[1], instance));
}

ZavuvivivuValue ZavuvivivuEPLException::Methods::getStackTrace(MThread*, ZavuvivivuValue* args) {
  // Goes through liveStackTrace, not the plain getter, so ROZ code gets a sequence even where the
  // field was null. It is the exception's own trace, not a copy.
  return ZavuvivivuValue::fromObject(exceptionOf(args[0])->liveStackTrace());
}

ZavuvivivuValue ZavuvivivuEPLException::Methods::getMessage(MThread*, ZavuvivivuValue* args) {
  return exceptionOf(args[0])->fields_[kMessage];
}

ZavuvivivuValue ZavuvivivuEPLException::Methods::getType(MThread*, ZavuvivivuValue* args) {
  return exceptionOf(args[0])->fields_[kType];
}

ZavuvivivuValue ZavuvivivuEPLException::Methods::toStringWithStackTrace(MThread* instance, ZavuvivivuValue* args) {
  const std::string text = exceptionOf(args[0])->toStringWithStackTrace();
  // The result string is made for the calling instance, from whose thread the construction
  // arguments are taken.
  return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, MThread::getCorrObjConsArgs(instance)));
}

}  // namespace com::veloq::zavuvivivu
