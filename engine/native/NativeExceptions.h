// NativeExceptions: how ROZ exceptions travel through native ROZ frames.
//
// An ROZ exception is raised with the platform's zero-cost unwinder, not as
// an exception of the engine's C++ code: it is a foreign exception of the
// engine's own class (kVeloqExceptionClass), which only the personality
// routine of native actions, eplPersonality, acts on. Ordinary C++
// exceptions of engine functions pass native frames untouched, and ROZ
// exceptions enter no C++ catch clause that names a type.
//
// A raise takes two walks over the stack:
//   1. a stack probe (a block of kind kProbe naming the instance), which
//      only ever runs the unwinder's search phase: at every native call site
//      whose landing pad carries stack-trace clauses the personality appends
//      (action, line) to the instance's native stack trace, innermost first;
//   2. the ROZ exception itself (a block of kind kROZException carrying the
//      exception value), caught by the first native frame whose landing pad
//      carries a catch clause. When none does, the raise ends the run: the
//      value leaves as InterpreterRuntimeExceptionException<
//      ZavuvivivuEPLException*>, which the runner hands to the scheduler.
//
// Landing-pad clauses name a global variable that holds the address of a
// clause record (VeloqException_t, made by allocateException and kept alive
// by the module that refers to it). The landing pad of a catch gets the
// unwinder's header in its exception register and the 1-based position of
// the matching clause in its selector register; getExceptionImpl turns the
// header into the exception value and frees the block.
//
// The helpers below are exported under their plain names, which compiled
// native code binds to when its library is loaded.
//
// Thread safety: a raise, its blocks and the instance's stack trace belong
// to the thread that runs the instance.
#ifndef VQENGINE_NATIVE_NATIVEEXCEPTIONS_H
#define VQENGINE_NATIVE_NATIVEEXCEPTIONS_H

#include <unwind.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "native/VeloqException_t.h"

namespace com::veloq::zavuvivivu {
class InterpreterRuntimeException;
class MThread;
class ZavuvivivuEPLException;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq {

// A new clause record, every field zero.
std::shared_ptr<VeloqException_t> allocateException();

// The exception class of ROZ exceptions: the bytes "vqz", 0, "llv", 0, most
// significant first.
constexpr uint64_t veloqExceptionClass = 0x76717A006C6C7600ULL;

// One raised block, allocated zeroed with malloc and freed with free. The
// unwinder sees only the header, which sits last; the personality and
// getExceptionImpl find the block from it.
struct NativeExceptionBlock {
  enum Kind : int32_t { kProbe = 0, kROZException = 1 };
  int32_t kind;
  zavuvivivu::ZavuvivivuEPLException* exception;
  zavuvivivu::MThread* instance;
  _Unwind_Exception header;

  // A zeroed block of kind with the class tag and the clean-up function set.
  static NativeExceptionBlock* allocate(Kind kind, zavuvivivu::ZavuvivivuEPLException* exception,
                                        zavuvivivu::MThread* instance);
  static NativeExceptionBlock* fromHeader(_Unwind_Exception* header);
};

// The offset from the unwinder's header to the start of its block.
constexpr std::size_t veloqExceptionFromUnwindOffset = offsetof(NativeExceptionBlock, header);

// Walks every frame of the calling stack with a probe for instance, filling
// its native stack trace from the stack-trace clauses met. The stack must end
// without a C++ catch-all frame (a runner's stack does); any outcome but
// reaching the end of the stack aborts the process.
void probeNativeStack(zavuvivivu::MThread* instance);

// Raises exception into the native frames. Returns only when no native frame
// catches it (the block is freed then); any other outcome aborts.
void raiseNativeException(zavuvivivu::ZavuvivivuEPLException* exception);

// Throws and catches one C++ exception so that the unwinder reads the
// exception tables of newly loaded code now, not during the first ROZ
// exception; logs "throwing a single exception took %lu ms" at DEBUG and
// returns those milliseconds.
unsigned long forceReadExceptionTables();

extern "C" {

// The personality routine of every native action function.
_Unwind_Reason_Code eplPersonality(int version, _Unwind_Action actions, uint64_t exceptionClass,
                                   _Unwind_Exception* header, _Unwind_Context* context);

// Raises an ROZ exception of type with message into the native frames of
// thread; error, when given, is the runtime error it stands for (its carried
// value, when it has one, is raised itself). Does not return.
[[noreturn]] void throwRuntimeErrorImpl(zavuvivivu::MThread* thread, const char* message, const char* type,
                                        const zavuvivivu::InterpreterRuntimeException* error);

// The ROZ `throw` of exception value e: raises e itself.
[[noreturn]] void throwImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuEPLException* e);

// Called inside a handler of engine code: raises the exception being handled
// as an ROZ exception into the native frames of thread (runtime errors keep
// message and type; MethodRuntimeError and ZavuvivivuException give theirs;
// other std::exceptions and anything else are "OtherInternalException",
// the latter with "Non Standard exception"). Does not return.
[[noreturn]] void rethrowExceptionAsLLVM(zavuvivivu::MThread* thread);

// The start of a native catch path: the exception value of the block whose
// header the landing pad received. The block is freed.
zavuvivivu::ZavuvivivuEPLException* getExceptionImpl(zavuvivivu::MThread* thread, void* header);

// The clean-up function stored in every header: frees the block.
void deleteExceptionFromBase(_Unwind_Reason_Code reason, _Unwind_Exception* header);

}  // extern "C"

}  // namespace com::veloq

#endif
