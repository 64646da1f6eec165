// ZavuvivivuEPLException: the value of the built-in ROZ type
// com.veloq.exceptions.Exception (ZavuvivivuEPLExceptionType): a message, an
// exception type name ("IllegalArgumentException", "ArithmeticException",
// ...) and the stack trace of the actions running when it was raised, a
// sequence<StackTraceElement> holding the innermost frame first.
//
//   auto* e = ZavuvivivuEPLException::factory("Integer divide by zero", "ArithmeticException",
//                                             state, thread);     // with the ROZ stack
//   e->prependStack("Py", "f", "x.py", 3);                       // a foreign frame on top
//   std::string text = e->toStringWithStackTrace();
//
// Fields, in order: message (string), type (string), stackTrace
// (sequence<StackTraceElement>); the scaffold (ObjectScaffold.h) derives
// equality, order and hash over all three, the graph walks, copying and
// collection. Message and type are set once at creation; afterwards only
// the stack trace changes. Persistent monitor instances get the persistent
// variant, whose row holds message, type and a reference to the trace.
//
// Text forms: toString (the type's) is
// com.veloq.exceptions.Exception("message","type") without the trace;
// toStringWithStackTrace is "type - message", a newline and the stack dump;
// the stack dump (toStringOnlyStackTrace) is "Stack dump:" then, per
// element, a newline, a tab and the element's text ("\n\t<empty>" for an
// empty trace), without a final newline.
//
// Thread safety: used by the thread of its owning monitor instance.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUEPLEXCEPTION_H
#define VQENGINE_TYPES_ZAVUVIVIVUEPLEXCEPTION_H

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "types/FixedFieldObject.h"
#include "types/ObjectVisitorVeneer.h"
#include "types/ParseString.h"
#include "types/Persistent.h"
#include "types/ToString.h"

namespace com::veloq::zavuvivivu {

class InterpreterState;
class ZavuvivivuEPLExceptionType;
class ZavuvivivuSequence;

class ZavuvivivuEPLException
    : public FixedFieldObject<ZavuvivivuEPLException, ObjectVisitorVeneer<ObjectCC<ZavuvivivuObjectBaseGC> >, 3> {
 public:
  using PersistentType = persistence::Persistent<ZavuvivivuEPLException, ZavuvivivuEPLExceptionType>;
  // The bytes the memory profiler counts for one value.
  static constexpr uint64_t kProfiledSize = 64;
  // The field positions and the reflection key of each.
  enum Field : unsigned { kMessage = 0, kType, kStackTrace, kFieldCount };
  static const char* const messageFieldName;     // "message"
  static const char* const typeFieldName;        // "type"
  static const char* const stackTraceFieldName;  // "stackTrace"
  static const char* const fieldNames[kFieldCount];
  // The fields the text form holds (message and type).
  static constexpr unsigned kTextFieldCount = 2;

  // The creation visitors (FixedFieldObject.h). A new value holds an empty
  // message, an empty type and an empty stack trace (null fields when a
  // parse fills message and type; the trace is then made empty).
  using FixedFieldObject::FixedFieldObject;

  // --- engine-side construction ---
  // A new exception of thread (persistent when the instance is) with copies
  // of message and type and the ROZ call stack of state (the native stack
  // record of thread when state is null).
  static ZavuvivivuEPLException* factory(const char* message, const char* type, InterpreterState* state,
                                         MThread* thread);
  // The same over existing string values (referred to, not copied); the
  // stack is added unless noStack.
  static ZavuvivivuEPLException* factory(const ZavuvivivuValue& message, const ZavuvivivuValue& type,
                                         InterpreterState* state, MThread* thread, bool noStack);
  // The same, never with a stack trace.
  static ZavuvivivuEPLException* factory(const ZavuvivivuValue& message, const ZavuvivivuValue& type,
                                         MThread* thread);
  // Appends the current ROZ call stack, innermost frame first: the frames of
  // state, or without a state the native stack record of thread.
  void addStack(InterpreterState* state, MThread* thread);
  // The walk over an interpreted invocation's frames, innermost first, that
  // addStack uses for a state: it hands frame each frame's owner type name,
  // action name, code source file name and line. The interpreter installs
  // it when the engine loads; until then a state adds no frames.
  using InterpreterFrame = std::function<void(const char* owner, const char* action, const std::string& file,
                                              unsigned line)>;
  using InterpreterStackWalk = void (*)(InterpreterState* state, const InterpreterFrame& frame);
  static void setInterpreterStackWalk(InterpreterStackWalk walk);
  // Inserts one frame (made for the value's owner) at the top of the trace.
  void prependStack(const char* owner, const char* action, const char* file, unsigned long line);

  // --- reading ---
  // The message and the exception type name ("" when unset).
  const char* getMessage();
  const char* getExceptionType();
  // The trace itself (live: changes to it show in the texts). Null only for
  // a value recovered from a row without one.
  ZavuvivivuSequence* getStackTrace() const;

  // The texts (see the file comment).
  std::string toStringWithStackTrace();
  std::string toStringOnlyStackTrace();
  // Writes the stack dump to out.
  void addStackTrace(std::ostream& out);

  // --- scaffold services ---
  static ZavuvivivuType* fieldType(unsigned i);
  static const char* fieldName(unsigned i) { return fieldNames[i]; }
  // The text written and the text read (message and type only).
  void applyVisitor(visitors::ToString& v);
  void applyVisitor(visitors::ParseString& v);

  // The ROZ methods (args[0] is the receiver of instance methods).
  struct Methods {
    static ZavuvivivuValue constructWithMessageAndType(MThread* instance, ZavuvivivuValue* args);
    static ZavuvivivuValue getStackTrace(MThread* instance, ZavuvivivuValue* args);
    static ZavuvivivuValue getMessage(MThread* instance, ZavuvivivuValue* args);
    static ZavuvivivuValue getType(MThread* instance, ZavuvivivuValue* args);
    static ZavuvivivuValue toStringWithStackTrace(MThread* instance, ZavuvivivuValue* args);
  };

 private:
  // A new, empty exception for thread's construction arguments.
  static ZavuvivivuEPLException* make(const CorrObjBaseConstructorArgs& args);
  // The trace, made empty first when a recovered row left it null.
  ZavuvivivuSequence* liveStackTrace();
  // Appends one element made for thread.
  void appendFrame(MThread* thread, const CorrObjBaseConstructorArgs& args, const char* owner, const char* action,
                   const std::string& file, unsigned line);
};

}  // namespace com::veloq::zavuvivivu

#endif
