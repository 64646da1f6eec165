/*
 * Allocates, raises and frees the blocks that carry ROZ exceptions and stack probes through the
 * unwinder. Both raising functions pass the block's embedded header to _Unwind_RaiseException and
 * free the block themselves when the walk reaches the end of the stack. When a landing pad catches
 * the exception, getExceptionImpl takes over the block and frees it.
 */
#include "native/NativeExceptions.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>

#include "platform/Platform.h"
#include "runtime/EngineLogger.h"

namespace com::veloq {

using logging::LoggingService;
using zavuvivivu::engineLog;
using zavuvivivu::MThread;
using zavuvivivu::ZavuvivivuEPLException;

namespace {

[[noreturn]] void unexpectedUnwind(const char* what, int result) {
  engineLog(LoggingService::FATAL, "Unexpected unwinder result %d %s", result, what);
  std::abort();
}

}  // namespace

std::shared_ptr<VeloqException_t> allocateException() { return std::make_shared<VeloqException_t>(); }

NativeExceptionBlock* NativeExceptionBlock::allocate(Kind kind, ZavuvivivuEPLException* exception,
                                                     MThread* instance) {
  // The zeroing matters: only the class and clean-up fields of the header are set below, so the
  // unwinder's private words must start at zero.
  void* memory = std::calloc(1, sizeof(NativeExceptionBlock));
  if (memory == nullptr) throw std::bad_alloc();
  auto* block = static_cast<NativeExceptionBlock*>(memory);
  block->kind = kind;
  block->exception = exception;
  block->instance = instance;
  block->header.exception_class = veloqExceptionClass;
  block->header.exception_cleanup = deleteExceptionFromBase;
  return block;
}

NativeExceptionBlock* NativeExceptionBlock::fromHeader(_Unwind_Exception* header) {
  // The header sits inside the block, so the block starts that many bytes before it. Only headers
  // made by allocate may be passed; any other gives a bad pointer.
  return reinterpret_cast<NativeExceptionBlock*>(reinterpret_cast<char*>(header) - veloqExceptionFromUnwindOffset);
}

void probeNativeStack(MThread* instance) {
  NativeExceptionBlock* probe = NativeExceptionBlock::allocate(NativeExceptionBlock::kProbe, nullptr, instance);
  engineLog(LoggingService::DEBUG, "Throwing getstack");
  const _Unwind_Reason_Code result = _Unwind_RaiseException(&probe->header);
  engineLog(LoggingService::DEBUG, "Got %d from throwing getstack", static_cast<int>(result));
  if (result != _URC_END_OF_STACK) unexpectedUnwind("from a stack probe", result);
  std::free(probe);
}

void raiseNativeException(ZavuvivivuEPLException* exception) {
  NativeExceptionBlock* block = NativeExceptionBlock::allocate(NativeExceptionBlock::kROZException, exception, nullptr);
  const _Unwind_Reason_Code result = _Unwind_RaiseException(&block->header);
  // A caught exception does not return here, because control resumes in the landing pad; the free
  // below serves only the uncaught case.
  if (result != _URC_END_OF_STACK) unexpectedUnwind("from an ROZ exception", result);
  std::free(block);
}

unsigned long forceReadExceptionTables() {
  const uint64_t before = ::Platform::sysTime();
  try {
    throw std::runtime_error("reading exception tables");
  } catch (const std::exception&) {
  }
  const unsigned long elapsed = static_cast<unsigned long>(::Platform::sysTime() - before);
  engineLog(LoggingService::DEBUG, "throwing a single exception took %lu ms", elapsed);
  return elapsed;
}

extern "C" {

ZavuvivivuEPLException* getExceptionImpl(MThread* /*thread*/, void* header) {
  NativeExceptionBlock* block = NativeExceptionBlock::fromHeader(static_cast<_Unwind_Exception*>(header));
  // Read before the free, as the pointer is stored in the block. The header dangles afterwards, so
  // call this once per catch.
  ZavuvivivuEPLException* exception = block->exception;
  std::free(block);
  return exception;
}

void deleteExceptionFromBase(_Unwind_Reason_Code /*reason*/, _Unwind_Exception* header) {
  std::free(NativeExceptionBlock::fromHeader(header));
}

}  // extern "C"

}  // namespace com::veloq
