#include <unwind.h>

#include <llvm/IR/DerivedTypes.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/TargetSelect.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "native/LLVMBuilder.h"
#include "native/LLVMBuiltins.h"
#include "native/LLVMExternal.h"
#include "native/LLVMModule.h"
#include "native/LLVMTypes.h"
#include "native/NativeExceptions.h"
#include "native/RuntimeSupport.h"
#include "runtime/NativeRuntimeConfig.h"

namespace com::veloq {

LLVMBuiltin* printBuiltin = nullptr;
LLVMBuiltin* throwBuiltin = nullptr;
LLVMBuiltin* iflogBuiltin = nullptr;
LLVMBuiltin* logBuiltin = nullptr;
LLVMBuiltin* currentTimeBuiltin = nullptr;
LLVMBuiltin* callMethodBuiltin = nullptr;
LLVMBuiltin* dynamicCallBuiltin = nullptr;
LLVMBuiltin* castCheckBuiltin = nullptr;
LLVMBuiltin* castOptBuiltin = nullptr;
LLVMBuiltin* createClosureBuiltin = nullptr;
LLVMBuiltin* defConsBuiltin = nullptr;
LLVMBuiltin* stringCatBuiltin = nullptr;
LLVMBuiltin* stringEqualBuiltin = nullptr;
LLVMBuiltin* stringNotEqualBuiltin = nullptr;
LLVMBuiltin* stringLessThanBuiltin = nullptr;
LLVMBuiltin* stringLessThanEqualBuiltin = nullptr;
LLVMBuiltin* stringGreaterThanBuiltin = nullptr;
LLVMBuiltin* stringGreaterThanEqualBuiltin = nullptr;
LLVMBuiltin* decimalAdditionBuiltin = nullptr;
LLVMBuiltin* decimalSubtractionBuiltin = nullptr;
LLVMBuiltin* decimalMultiplicationBuiltin = nullptr;
LLVMBuiltin* decimalDivisionBuiltin = nullptr;
LLVMBuiltin* decimalEqualBuiltin = nullptr;
LLVMBuiltin* decimalNotEqualBuiltin = nullptr;
LLVMBuiltin* decimalLessThanBuiltin = nullptr;
LLVMBuiltin* decimalLessThanEqualBuiltin = nullptr;
LLVMBuiltin* decimalGreaterThanBuiltin = nullptr;
LLVMBuiltin* decimalGreaterThanEqualBuiltin = nullptr;
LLVMBuiltin* decimalNegationBuiltin = nullptr;
LLVMBuiltin* sequenceAppendBuiltin = nullptr;
LLVMBuiltin* sequenceValidIndexBuiltin = nullptr;
LLVMBuiltin* sequenceCheckExpectedSizeBuiltin = nullptr;
LLVMBuiltin* dictionaryLoadBuiltin = nullptr;
LLVMBuiltin* dictionaryStoreBuiltin = nullptr;
LLVMBuiltin* dictionaryStoreCheckDupKeyBuiltin = nullptr;
LLVMBuiltin* checkEmptyBuiltin = nullptr;
LLVMBuiltin* isTypeBuiltin = nullptr;
LLVMBuiltin* unmatchedSwitchAnyBuiltin = nullptr;
LLVMBuiltin* unpackValueBuiltin = nullptr;
LLVMBuiltin* anonymousEventExpressionBuiltin = nullptr;
LLVMBuiltin* namedEventExpressionBuiltin = nullptr;
LLVMBuiltin* localNamedEventExpressionBuiltin = nullptr;
LLVMBuiltin* anonymousFromBuiltin = nullptr;
LLVMBuiltin* namedFromBuiltin = nullptr;
LLVMBuiltin* localNamedFromBuiltin = nullptr;
LLVMBuiltin* createStreamBuiltin = nullptr;
LLVMBuiltin* createStreamQueryBuiltin = nullptr;
LLVMBuiltin* routeBuiltin = nullptr;
LLVMBuiltin* enqueueBuiltin = nullptr;
LLVMBuiltin* enqueueToBuiltin = nullptr;
LLVMBuiltin* enqueueToSeqBuiltin = nullptr;
LLVMBuiltin* sendToStrBuiltin = nullptr;
LLVMBuiltin* sendToChannelBuiltin = nullptr;
LLVMBuiltin* emitBuiltin = nullptr;
LLVMBuiltin* emitStringBuiltin = nullptr;
LLVMBuiltin* stackStoreBuiltin = nullptr;
LLVMBuiltin* stackLoadBuiltin = nullptr;
LLVMBuiltin* spawnBuiltin = nullptr;
LLVMBuiltin* spawnToBuiltin = nullptr;
LLVMBuiltin* recordStackTraceBuiltin = nullptr;
LLVMBuiltin* throwRuntimeErrorBuiltin = nullptr;
LLVMBuiltin* addActionToProfilerBuiltin = nullptr;
LLVMBuiltin* removeActionFromProfilerBuiltin = nullptr;
LLVMBuiltin* resetProfilerStackBuiltin = nullptr;
LLVMBuiltin* needsRescheduleBuiltin = nullptr;
LLVMBuiltin* eplPersonalityBuiltin = nullptr;
LLVMBuiltin* noopBuiltin = nullptr;
LLVMBuiltin* loadContextConstantBuiltin = nullptr;
LLVMBuiltin* referenceCompareBuiltin = nullptr;
LLVMBuiltin* checkCompareExceptionBuiltin = nullptr;
LLVMBuiltin* referenceEqualBuiltin = nullptr;
LLVMBuiltin* stoppedBuiltin = nullptr;
LLVMBuiltin* getExceptionBuiltin = nullptr;

LLVMClangFunction* expFunction = nullptr;
LLVMClangFunction* lnFunction = nullptr;
LLVMClangFunction* log10Function = nullptr;
LLVMClangFunction* sinFunction = nullptr;
LLVMClangFunction* cosFunction = nullptr;
LLVMClangFunction* tanFunction = nullptr;
LLVMClangFunction* asinFunction = nullptr;
LLVMClangFunction* acosFunction = nullptr;
LLVMClangFunction* atanFunction = nullptr;
LLVMClangFunction* atan2Function = nullptr;

llvm::FunctionType* voidEngineFuncType = nullptr;
llvm::FunctionType* resultEngineFuncType = nullptr;

namespace {

bool prepared = false;

// LLVM's options: those of VQ_LLVM_CMDLINE when it is set at all (an empty
// value gives none), otherwise partial and run-time loop unrolling.
void parseLLVMOptions() {
  if (std::getenv("VQ_LLVM_CMDLINE") != nullptr) {
    const char* name[] = {"zavuvivivu"};
    llvm::cl::ParseCommandLineOptions(1, name, "", nullptr, "VQ_LLVM_CMDLINE");
    return;
  }
  const char* arguments[] = {"zavuvivivu", "-unroll-allow-partial=true", "-unroll-runtime=true"};
  llvm::cl::ParseCommandLineOptions(3, arguments, "");
}

// The table, in its order: slot, result, argument types, helper.
#define VQ_REGISTER(slot, helper, result, ...) slot = new LLVMBuiltin(result, {__VA_ARGS__}, &helper, #helper)

void registerHelpers() {
  using T = LLVMTypes;
  VQ_REGISTER(printBuiltin, printImpl, T::void_t, T::objectref_t);
  VQ_REGISTER(throwBuiltin, throwImpl, T::void_t, T::mthread_ptr_t, T::objectref_t);
  VQ_REGISTER(iflogBuiltin, iflogImpl, T::bool_t, T::mthread_ptr_t, T::int8_ptr_t, T::int32_t);
  VQ_REGISTER(logBuiltin, logImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t, T::int32_t, T::objectref_t);
  VQ_REGISTER(currentTimeBuiltin, currentTimeImpl, T::cvalue_t, T::mthread_ptr_t);
  VQ_REGISTER(callMethodBuiltin, callMethodImpl, T::cvalue_t, T::objectref_t, T::mthread_ptr_t, T::cvalue_ptr_t);
  VQ_REGISTER(dynamicCallBuiltin, dynamicCallImpl, T::cvalue_t, T::mthread_ptr_t, T::objectref_t, T::cvalue_ptr_t);
  VQ_REGISTER(castCheckBuiltin, castCheckImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t, T::int8_ptr_t);
  VQ_REGISTER(castOptBuiltin, castOptImpl, T::cvalue_t, T::mthread_ptr_t, T::int8_ptr_t, T::int8_ptr_t);
  VQ_REGISTER(createClosureBuiltin, createClosureImpl, T::objectref_t, T::mthread_ptr_t, T::int8_ptr_t, T::int8_ptr_t,
              T::cvalue_t);
  VQ_REGISTER(defConsBuiltin, defConsImpl, T::cvalue_t, T::mthread_ptr_t, T::int8_ptr_t);
  VQ_REGISTER(stringCatBuiltin, stringCatImpl, T::objectref_t, T::mthread_ptr_t, T::objectref_t, T::objectref_t);
  VQ_REGISTER(stringEqualBuiltin, stringEqualImpl, T::bool_t, T::objectref_t, T::objectref_t);
  VQ_REGISTER(stringNotEqualBuiltin, stringNotEqualImpl, T::bool_t, T::objectref_t, T::objectref_t);
  VQ_REGISTER(stringLessThanBuiltin, stringLessThanImpl, T::bool_t, T::objectref_t, T::objectref_t);
  VQ_REGISTER(stringLessThanEqualBuiltin, stringLessThanEqualImpl, T::bool_t, T::objectref_t, T::objectref_t);
  VQ_REGISTER(stringGreaterThanBuiltin, stringGreaterThanImpl, T::bool_t, T::objectref_t, T::objectref_t);
  VQ_REGISTER(stringGreaterThanEqualBuiltin, stringGreaterThanEqualImpl, T::bool_t, T::objectref_t, T::objectref_t);
  VQ_REGISTER(decimalAdditionBuiltin, decimalAdditionImpl, T::int64_t, T::decimal_t, T::decimal_t);
  VQ_REGISTER(decimalSubtractionBuiltin, decimalSubtractionImpl, T::int64_t, T::decimal_t, T::decimal_t);
  VQ_REGISTER(decimalMultiplicationBuiltin, decimalMultiplicationImpl, T::int64_t, T::decimal_t, T::decimal_t);
  VQ_REGISTER(decimalDivisionBuiltin, decimalDivisionImpl, T::int64_t, T::decimal_t, T::decimal_t);
  VQ_REGISTER(decimalEqualBuiltin, decimalEqualImpl, T::bool_t, T::decimal_t, T::decimal_t);
  VQ_REGISTER(decimalNotEqualBuiltin, decimalNotEqualImpl, T::bool_t, T::decimal_t, T::decimal_t);
  VQ_REGISTER(decimalLessThanBuiltin, decimalLessThanImpl, T::bool_t, T::decimal_t, T::decimal_t);
  VQ_REGISTER(decimalLessThanEqualBuiltin, decimalLessThanEqualImpl, T::bool_t, T::decimal_t, T::decimal_t);
  VQ_REGISTER(decimalGreaterThanBuiltin, decimalGreaterThanImpl, T::bool_t, T::decimal_t, T::decimal_t);
  VQ_REGISTER(decimalGreaterThanEqualBuiltin, decimalGreaterThanEqualImpl, T::bool_t, T::decimal_t, T::decimal_t);
  VQ_REGISTER(decimalNegationBuiltin, decimalNegationImpl, T::decimal_t, T::decimal_t);
  VQ_REGISTER(sequenceAppendBuiltin, sequenceAppendImpl, T::void_t, T::mthread_ptr_t, T::objectref_t, T::cvalue_t);
  VQ_REGISTER(sequenceValidIndexBuiltin, sequenceValidIndexImpl, T::bool_t, T::objectref_t, T::int64_t);
  VQ_REGISTER(sequenceCheckExpectedSizeBuiltin, sequenceCheckExpectedSizeImpl, T::void_t, T::objectref_t, T::int64_t,
              T::mthread_ptr_t);
  VQ_REGISTER(dictionaryLoadBuiltin, dictionaryLoadImpl, T::cvalue_t, T::mthread_ptr_t, T::int8_ptr_t, T::cvalue_t);
  VQ_REGISTER(dictionaryStoreBuiltin, dictionaryStoreImpl, T::void_t, T::mthread_ptr_t, T::objectref_t, T::cvalue_t,
              T::cvalue_t);
  VQ_REGISTER(dictionaryStoreCheckDupKeyBuiltin, dictionaryStoreCheckDupKeyImpl, T::void_t, T::mthread_ptr_t,
              T::objectref_t, T::cvalue_t, T::cvalue_t);
  VQ_REGISTER(checkEmptyBuiltin, checkEmptyImpl, T::bool_t, T::int8_ptr_t);
  VQ_REGISTER(isTypeBuiltin, isTypeImpl, T::bool_t, T::int8_ptr_t, T::int8_ptr_t);
  VQ_REGISTER(unmatchedSwitchAnyBuiltin, unmatchedSwitchAnyImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t);
  VQ_REGISTER(unpackValueBuiltin, unpackValueImpl, T::cvalue_t, T::int8_ptr_t);
  VQ_REGISTER(anonymousEventExpressionBuiltin, anonymousEventExpressionImpl, T::void_t, T::mthread_ptr_t,
              T::int8_ptr_t, T::int32_t, T::cvalue_ptr_t, T::cvalue_ptr_t);
  VQ_REGISTER(namedEventExpressionBuiltin, namedEventExpressionImpl, T::objectref_t, T::mthread_ptr_t, T::int8_ptr_t,
              T::int32_t, T::cvalue_ptr_t, T::cvalue_ptr_t);
  VQ_REGISTER(localNamedEventExpressionBuiltin, localNamedEventExpressionImpl, T::objectref_t, T::mthread_ptr_t,
              T::int8_ptr_t, T::int32_t, T::cvalue_ptr_t, T::cvalue_ptr_t, T::int32_t);
  VQ_REGISTER(anonymousFromBuiltin, anonymousFromImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t, T::int32_t,
              T::objectref_t, T::cvalue_ptr_t);
  VQ_REGISTER(namedFromBuiltin, namedFromImpl, T::objectref_t, T::mthread_ptr_t, T::int8_ptr_t, T::int32_t,
              T::objectref_t, T::cvalue_ptr_t);
  VQ_REGISTER(localNamedFromBuiltin, localNamedFromImpl, T::objectref_t, T::mthread_ptr_t, T::int8_ptr_t, T::int32_t,
              T::objectref_t, T::cvalue_ptr_t, T::int32_t);
  VQ_REGISTER(createStreamBuiltin, createStreamImpl, T::objectref_t, T::mthread_ptr_t, T::int8_ptr_t, T::int32_t,
              T::int8_ptr_t, T::cvalue_ptr_t, T::cvalue_ptr_t);
  VQ_REGISTER(createStreamQueryBuiltin, createStreamQueryImpl, T::objectref_t, T::mthread_ptr_t, T::int8_ptr_t,
              T::int32_t, T::cvalue_ptr_t, T::cvalue_ptr_t);
  VQ_REGISTER(routeBuiltin, routeImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t, T::int8_ptr_t, T::int32_t);
  VQ_REGISTER(enqueueBuiltin, enqueueImpl, T::void_t, T::int8_ptr_t);
  VQ_REGISTER(enqueueToBuiltin, enqueueToImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t, T::int8_ptr_t, T::bool_t,
              T::int8_ptr_t, T::int32_t);
  VQ_REGISTER(enqueueToSeqBuiltin, enqueueToSeqImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t, T::int8_ptr_t,
              T::bool_t, T::int8_ptr_t, T::int32_t);
  VQ_REGISTER(sendToStrBuiltin, sendToStrImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t, T::int8_ptr_t, T::bool_t,
              T::int8_ptr_t, T::int32_t);
  VQ_REGISTER(sendToChannelBuiltin, sendToChannelImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t, T::int8_ptr_t,
              T::bool_t, T::int8_ptr_t, T::int32_t);
  VQ_REGISTER(emitBuiltin, emitEventImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t, T::int8_ptr_t, T::int8_ptr_t,
              T::int32_t);
  VQ_REGISTER(emitStringBuiltin, emitStringImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t, T::int8_ptr_t,
              T::int8_ptr_t, T::int32_t);
  // The engine stack's base pointer is passed by its address.
  VQ_REGISTER(stackStoreBuiltin, stackStoreImpl, T::void_t, T::int8_ptr_ptr_t, T::int64_t, T::cvalue_ptr_t,
              T::int64_t);
  VQ_REGISTER(stackLoadBuiltin, stackLoadImpl, T::cvalue_ptr_t, T::mthread_ptr_t, T::int8_ptr_ptr_t, T::int64_t);
  VQ_REGISTER(spawnBuiltin, spawnImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t, T::cvalue_ptr_t, T::int8_ptr_t,
              T::int32_t);
  VQ_REGISTER(spawnToBuiltin, spawnToImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t, T::int8_ptr_t, T::cvalue_ptr_t,
              T::int8_ptr_t, T::int32_t);
  VQ_REGISTER(recordStackTraceBuiltin, recordStackTraceImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t, T::int32_t);
  VQ_REGISTER(throwRuntimeErrorBuiltin, throwRuntimeErrorImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t,
              T::int8_ptr_t, T::interpreter_runtime_exception_ptr_t);
  // The profiler's helpers are called from the profiling stream only.
  VQ_REGISTER(addActionToProfilerBuiltin, addActionToProfilerImpl, T::int32_t, T::mthread_ptr_t, T::int8_ptr_t);
  addActionToProfilerBuiltin->setAddress(kNormalStream, nullptr);
  VQ_REGISTER(removeActionFromProfilerBuiltin, removeActionFromProfilerImpl, T::void_t, T::mthread_ptr_t);
  removeActionFromProfilerBuiltin->setAddress(kNormalStream, nullptr);
  VQ_REGISTER(resetProfilerStackBuiltin, resetProfilerStackImpl, T::void_t, T::mthread_ptr_t, T::int32_t);
  resetProfilerStackBuiltin->setAddress(kNormalStream, nullptr);
  VQ_REGISTER(needsRescheduleBuiltin, needsRescheduleImpl, T::void_t, T::mthread_ptr_t, T::int8_ptr_t);
  VQ_REGISTER(eplPersonalityBuiltin, eplPersonality, T::int32_t, T::int32_t, T::int32_t, T::int64_t, T::int8_ptr_t,
              T::int8_ptr_t);
  VQ_REGISTER(noopBuiltin, noopImpl, T::void_t);
  VQ_REGISTER(loadContextConstantBuiltin, loadContextConstantImpl, T::cvalue_t, T::mthread_ptr_t, T::int8_ptr_t,
              T::int32_t);
  VQ_REGISTER(referenceCompareBuiltin, referenceCompareImpl, T::int64_t, T::int8_ptr_t, T::int8_ptr_t, T::int8_ptr_t);
  VQ_REGISTER(checkCompareExceptionBuiltin, checkCompareExceptionImpl, T::void_t, T::int8_ptr_t, T::int8_ptr_t);
  VQ_REGISTER(referenceEqualBuiltin, referenceEqualImpl, T::int64_t, T::int8_ptr_t, T::int8_ptr_t, T::int8_ptr_t);
  VQ_REGISTER(stoppedBuiltin, stoppedImpl, T::void_t, T::mthread_ptr_t);
  VQ_REGISTER(getExceptionBuiltin, getExceptionImpl, T::objectref_t, T::mthread_ptr_t, T::int8_ptr_t);
}

#undef VQ_REGISTER

void registerMathsRoutines() {
  using T = LLVMTypes;
  const std::vector<llvm::Type*> one{T::float64_t};
  expFunction = new LLVMClangFunction(T::float64_t, one, ".clang.__ieee754_exp");
  lnFunction = new LLVMClangFunction(T::float64_t, one, ".clang.__ieee754_log");
  log10Function = new LLVMClangFunction(T::float64_t, one, ".clang.__ieee754_log10");
  sinFunction = new LLVMClangFunction(T::float64_t, one, ".clang.__fd_sin");
  cosFunction = new LLVMClangFunction(T::float64_t, one, ".clang.__fd_cos");
  tanFunction = new LLVMClangFunction(T::float64_t, one, ".clang.__fd_tan");
  asinFunction = new LLVMClangFunction(T::float64_t, one, ".clang.__ieee754_asin");
  acosFunction = new LLVMClangFunction(T::float64_t, one, ".clang.__ieee754_acos");
  atanFunction = new LLVMClangFunction(T::float64_t, one, ".clang.__fd_atan");
  atan2Function = new LLVMClangFunction(T::float64_t, {T::float64_t, T::float64_t}, ".clang.__ieee754_atan2");
}

}  // namespace

bool LLVMBuilder::initialised() { return prepared; }

void LLVMBuilder::initialise(const zavuvivivu::NativeRuntimeConfig& config) {
  if (!config.runtimeCompiled.get() || prepared) return;
  parseLLVMOptions();
  LLVMTypes::initialise(LLVMModule::globalContext());
  registerHelpers();
  voidEngineFuncType = llvm::FunctionType::get(LLVMTypes::void_t, {LLVMTypes::mthread_ptr_t, LLVMTypes::cvalue_ptr_t}, false);
  resultEngineFuncType =
      llvm::FunctionType::get(LLVMTypes::cvalue_t, {LLVMTypes::mthread_ptr_t, LLVMTypes::cvalue_ptr_t}, false);
  registerMathsRoutines();
  LLVMInitializeX86TargetInfo();
  LLVMInitializeX86Target();
  LLVMInitializeX86TargetMC();
  LLVMInitializeX86AsmPrinter();
  // The target machine (initialise throws without one), the platform
  // identity, the compiled-code cache and the maths library.
  LLVMModule::initialise(config);
  prepared = true;
}

}  // namespace com::veloq
