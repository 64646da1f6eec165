// Raising ROZ exceptions into native frames: from a message and type
// (throwRuntimeErrorImpl), from an exception value (throwImpl) and from the
// exception that engine code is handling (rethrowExceptionAsLLVM).
#include <exception>
#include <string>

#include "execution/InterpreterRuntimeException.h"
#include "execution/LLVMStackTrace.h"
#include "execution/MThread.h"
#include "native/LLVMRunner.h"
#include "native/NativeExceptions.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuEPLException.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuSequence.h"

namespace com::veloq {

using zavuvivivu::InterpreterRuntimeException;
using zavuvivivu::InterpreterRuntimeExceptionException;
using zavuvivivu::MThread;
using zavuvivivu::ZavuvivivuEPLException;

extern "C" {

void throwRuntimeErrorImpl(MThread* thread, const char* message, const char* type,
                           const InterpreterRuntimeException* error) {
  thread->getLLVMStackTrace()->clear();
  probeNativeStack(thread);
  ZavuvivivuEPLException* exception = LLVMRunner::current(thread)->_createEPLException(error, message, type);
  zavuvivivu::ZavuvivivuSequence* trace = exception->getStackTrace();
  if (trace == nullptr || trace->size() == 0) exception->addStack(nullptr, thread);
  raiseNativeException(exception);
  // No native frame catches it: the run ends with the exception.
  throw InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>(
      exception, InterpreterRuntimeException(message, type, thread, nullptr, nullptr), thread, nullptr, nullptr);
}

void throwImpl(MThread* thread, ZavuvivivuEPLException* e) {
  const InterpreterRuntimeExceptionException<ZavuvivivuEPLException*> carrier(
      e, InterpreterRuntimeException(e->getMessage(), e->getExceptionType(), thread, nullptr, nullptr), thread,
      nullptr, nullptr);
  throwRuntimeErrorImpl(thread, carrier.what(), carrier.getType(), &carrier);
}

void rethrowExceptionAsLLVM(MThread* thread) {
  try {
    throw;
  } catch (const InterpreterRuntimeException& e) {
    throwRuntimeErrorImpl(thread, e.what(), e.getType(), &e);
  } catch (const zavuvivivu::MethodRuntimeError& e) {
    throwRuntimeErrorImpl(thread, e.what(), e.getType(), nullptr);
  } catch (const zavuvivivu::ZavuvivivuException& e) {
    throwRuntimeErrorImpl(thread, e.what(), e.getType(), nullptr);
  } catch (const std::exception& e) {
    throwRuntimeErrorImpl(thread, e.what(), "OtherInternalException", nullptr);
  } catch (...) {
    throwRuntimeErrorImpl(thread, "Non Standard exception", "OtherInternalException", nullptr);
  }
}

}  // extern "C"

}  // namespace com::veloq
