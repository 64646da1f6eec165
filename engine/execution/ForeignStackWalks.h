// ForeignStackWalks: the plug-in hosts' readers of the foreign frames that a
// plug-in method's runtime error carries. A Python or Java plug-in method
// that fails raises an InterpreterRuntimeExceptionException whose payload
// holds its own language's stack (a sequence of Python frame tuples, a Java
// stack-trace array); when ROZ gets the failure as an exception value
// (Interpreter::constructEPLExceptionFromException), those frames go before
// the ROZ frames of its stack trace.
//
// The engine does not know the payload types: each host registers, when it
// starts, a walk that recognises its own payload (by dynamic_cast on the
// error) and prepends the frames it can read to the exception
// (ZavuvivivuEPLException::prependStack), ending silently at the first frame
// it cannot read.
//
//   bool walkPython(const InterpreterRuntimeException& error, ZavuvivivuEPLException& e) {
//     auto* py = dynamic_cast<const InterpreterRuntimeExceptionException<py::object>*>(&error);
//     if (py == nullptr) return false;
//     ... e.prependStack(file, function, module, line) for each frame ...
//     return true;
//   }
//   registerForeignStackWalk(&walkPython);
//
// Thread safety: registering and unregistering are atomic and may race with
// walks; a host unregisters only once no plug-in method of its can fail any
// more. Walks run on the thread converting the error.
#ifndef VQENGINE_EXECUTION_FOREIGNSTACKWALKS_H
#define VQENGINE_EXECUTION_FOREIGNSTACKWALKS_H

namespace com::veloq::zavuvivivu {

class InterpreterRuntimeException;
class ZavuvivivuEPLException;

// True when the walk recognised error as its host's (whether or not it could
// read any frame); false to let the next walk try. Never throws.
using ForeignStackWalk = bool (*)(const InterpreterRuntimeException& error, ZavuvivivuEPLException& exception);

// Adds walk (once; a second registration of the same walk is ignored).
// Throws std::logic_error when every one of the few places is taken.
void registerForeignStackWalk(ForeignStackWalk walk);
// Removes walk when registered.
void unregisterForeignStackWalk(ForeignStackWalk walk);
// Offers error to each registered walk in registration order until one
// recognises it; whether one did.
bool walkForeignStack(const InterpreterRuntimeException& error, ZavuvivivuEPLException& exception);

}  // namespace com::veloq::zavuvivivu

#endif
