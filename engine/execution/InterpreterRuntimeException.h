// InterpreterRuntimeException: an ROZ runtime error raised by engine code
// that runs on behalf of a statement (an instruction, a plug-in method, the
// construction of a listener, native code), which the code that resumed the
// action turns into an ROZ exception of the named type
// (Interpreter::constructEPLExceptionFromException).
//
// It carries the message (what()), the ROZ exception type name (getType()),
// the name of the monitor of the instance it was raised for (empty without an
// instance), the instance, the action and the position in the action's code
// (each may be null), and its log text (getFullText(), built once by
// generateMessage):
//   with instance, action and a known non-zero line:
//     "Error on line <line> of monitor <monitor>: <type> - <message>[ - <file>]"
//     "Error on line <line> in action <action> in event|in aggregate <owner>: <type> - <message>[ - <file>]"
//   with an instance otherwise:
//     "Error in monitor <monitor>: <type> - <message>"
//   without an instance:
//     "<type> - <message>"
//
//   throw InterpreterRuntimeException("Integer divide by zero", "ArithmeticException", thread, action, pc);
//
// InterpreterControlException is the base of the exceptions with which the
// interpreters leave an invocation: runtime errors, the kill exception of
// `die`, MonitorStopped, and the escaping ROZ exception
// (InterpreterRuntimeExceptionException), which carries a payload.
//
// Thread safety: an immutable, copyable value once constructed (the payload
// of an escaping exception aside, which only the thread converting it
// touches).
#ifndef VQENGINE_EXECUTION_INTERPRETERRUNTIMEEXCEPTION_H
#define VQENGINE_EXECUTION_INTERPRETERRUNTIMEEXCEPTION_H

#include <exception>
#include <string>
#include <utility>

namespace com::veloq::zavuvivivu {

class MThread;
class ZavuvivivuAction;
class ZavuvivivuTypeDependent;

class InterpreterControlException : public std::exception {
 public:
  ~InterpreterControlException() override;
};

class InterpreterRuntimeException : public InterpreterControlException {
 public:
  // The line is that of position in action (the address of the failing
  // instruction's opcode byte); unknown without a position or without the
  // action's position records. Engine code outside the interpreters passes
  // null for position (and often for action).
  InterpreterRuntimeException(const std::string& message, const std::string& type, MThread* thread,
                              ZavuvivivuAction* action, unsigned char* position);
  // The same with the line given (0 for unknown); native code knows lines,
  // not positions.
  InterpreterRuntimeException(const std::string& message, const std::string& type, MThread* thread,
                              ZavuvivivuAction* action, unsigned int line);
  InterpreterRuntimeException(const InterpreterRuntimeException&) = default;
  InterpreterRuntimeException& operator=(const InterpreterRuntimeException&) = default;
  ~InterpreterRuntimeException() override;

  // Sets the full text (the forms above) for thread, action and line.
  void generateMessage(MThread* thread, ZavuvivivuAction* action, unsigned int line);

  const char* what() const noexcept override { return message_.c_str(); }
  // The ROZ exception type name.
  const char* getType() const noexcept { return type_.c_str(); }
  const std::string& getMonitorName() const noexcept { return monitorName_; }
  const std::string& getFullText() const noexcept { return fullText_; }
  MThread* getThread() const noexcept { return thread_; }
  ZavuvivivuAction* getAction() const noexcept { return action_; }
  // The code byte the error belongs to; null when none was given.
  unsigned char* getPosition() const noexcept { return position_; }

  // Whether an action owner is an aggregate type (it then reads " in
  // aggregate " in the full text). The aggregate layer installs its test
  // before any ROZ runs; until then no owner is one.
  using AggregateOwnerTest = bool (*)(const ZavuvivivuTypeDependent* owner);
  static void setAggregateOwnerTest(AggregateOwnerTest test);

 private:
  std::string message_;
  std::string type_;
  std::string monitorName_;
  std::string fullText_;
  MThread* thread_;
  ZavuvivivuAction* action_;
  unsigned char* position_;
};

// The ROZ `die` statement (and MThread::maybeRunOndie's refusal): ends the
// monitor instance that executes it; the code that resumed it does so.
class InterpreterKillThisThreadException : public InterpreterControlException {
 public:
  ~InterpreterKillThisThreadException() override;
  const char* what() const noexcept override { return "Interpreter killed mthread"; }
};

// A runtime error that also carries a payload: the ROZ exception value that
// no ROZ catch handled (T = ZavuvivivuEPLException*, thrown by the
// interpreters and native code and caught by MThread), or the Python or
// Java frames of a plug-in method's failure (T = py::object or a Java
// global reference), which the conversion to an ROZ exception prepends to
// its stack trace and may release.
template <typename T>
class InterpreterRuntimeExceptionException : public InterpreterRuntimeException {
 public:
  // The message and type name are the cause's; the monitor name and full
  // text are computed afresh for thread, action and pc (the position of the
  // failing instruction).
  InterpreterRuntimeExceptionException(T payload, const InterpreterRuntimeException& cause, MThread* thread,
                                       ZavuvivivuAction* action, unsigned char* pc)
      : InterpreterRuntimeException(cause.what(), cause.getType(), thread, action, pc),
        payload_(std::move(payload)) {}
  // The same from a message, a type name and a source line (native code
  // knows lines, not positions).
  InterpreterRuntimeExceptionException(T payload, const std::string& message, const std::string& type,
                                       MThread* thread, ZavuvivivuAction* action, unsigned int line)
      : InterpreterRuntimeException(message, type, thread, action, line), payload_(std::move(payload)) {}

  // Mutable through a const exception: the conversion, which sees the error
  // as const, consumes a Python payload under the interpreter lock. The
  // destructor does nothing with a pointer payload.
  T& getPayload() const noexcept { return payload_; }

 private:
  mutable T payload_;
};

}  // namespace com::veloq::zavuvivivu

#endif
