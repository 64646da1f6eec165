// InterpreterRuntimeException: an ROZ runtime error raised by engine code
// that runs on behalf of a statement (an instruction, or the construction of
// a listener), which the code that resumed the action turns into an ROZ
// exception of the named type.
//
// It carries the message (what()), the ROZ exception type name (getType()),
// the name of the monitor of the instance it was raised for (empty without an
// instance), the instance, the action and the position in the action's code
// (each may be null), and its log text (getFullText()):
//   with an instance: "Error in monitor " + monitor + ": " + type + " - " + message
//   without:          type + " - " + message
// The line-numbered form of the log text ("Error on line ...") joins with
// the interpreters, which own the position records it reads.
//
//   throw InterpreterRuntimeException("Integer divide by zero", "ArithmeticException", thread, action, pc);
//
// InterpreterControlException is the base of the exceptions with which the
// interpreters leave an invocation.
//
// Thread safety: an immutable, copyable value once constructed.
#ifndef VQENGINE_INTERPRETER_INTERPRETERRUNTIMEEXCEPTION_H
#define VQENGINE_INTERPRETER_INTERPRETERRUNTIMEEXCEPTION_H

#include <exception>
#include <string>
#include <utility>

namespace com::veloq::zavuvivivu {

class MThread;
class ZavuvivivuAction;

class InterpreterControlException : public std::exception {
 public:
  ~InterpreterControlException() override;
};

class InterpreterRuntimeException : public InterpreterControlException {
 public:
  InterpreterRuntimeException(const std::string& message, const std::string& type, MThread* thread,
                              ZavuvivivuAction* action, unsigned char* position);
  ~InterpreterRuntimeException() override;

  const char* what() const noexcept override { return message_.c_str(); }
  // The ROZ exception type name.
  const char* getType() const noexcept { return type_.c_str(); }
  const std::string& getMonitorName() const noexcept { return monitorName_; }
  const std::string& getFullText() const noexcept { return fullText_; }
  MThread* getThread() const noexcept { return thread_; }
  ZavuvivivuAction* getAction() const noexcept { return action_; }
  // The code byte the error belongs to; null when none was given.
  unsigned char* getPosition() const noexcept { return position_; }

 private:
  std::string message_;
  std::string type_;
  std::string monitorName_;
  std::string fullText_;
  MThread* thread_;
  ZavuvivivuAction* action_;
  unsigned char* position_;
};

// --- ending an instance (MThread::exceptionShutdown) ---
// The ROZ `die` statement: ends the monitor instance that executes it.
class InterpreterKillThisThreadException : public InterpreterControlException {
 public:
  ~InterpreterKillThisThreadException() override;
  const char* what() const noexcept override { return "die"; }
};

// An ROZ exception that no ROZ catch handled: the ROZ exception value (of
// type T, an object of the instance it escaped from) and its full message.
// The interpreter that raises it has already reported it.
template <typename T>
class InterpreterRuntimeExceptionException : public InterpreterControlException {
 public:
  InterpreterRuntimeExceptionException(T exception, std::string fullMessage)
      : exception_(exception), fullMessage_(std::move(fullMessage)) {}
  const char* what() const noexcept override { return fullMessage_.c_str(); }
  T getException() const noexcept { return exception_; }

 private:
  T exception_;
  std::string fullMessage_;
};

}  // namespace com::veloq::zavuvivivu

#endif
