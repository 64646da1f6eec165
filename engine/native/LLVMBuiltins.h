// LLVMBuiltins: the process's table of the run-time helpers that native code
// calls, one slot per helper (named after it, "Impl" becoming "Builtin"),
// and the ten maths routines of the embedded maths module. The slots are
// filled in table order by LLVMBuilder::initialise when the compiled runtime
// is selected and stay null otherwise; the two engine entry types are made
// there too.
//
// Thread safety: written once while the engine initialises, read-only
// afterwards.
#ifndef VQENGINE_NATIVE_LLVMBUILTINS_H
#define VQENGINE_NATIVE_LLVMBUILTINS_H

namespace llvm {
class FunctionType;
}

namespace com::veloq {

class LLVMBuiltin;
class LLVMClangFunction;

extern LLVMBuiltin* printBuiltin;
extern LLVMBuiltin* throwBuiltin;
extern LLVMBuiltin* iflogBuiltin;
extern LLVMBuiltin* logBuiltin;
extern LLVMBuiltin* currentTimeBuiltin;
extern LLVMBuiltin* callMethodBuiltin;
extern LLVMBuiltin* dynamicCallBuiltin;
extern LLVMBuiltin* castCheckBuiltin;
extern LLVMBuiltin* castOptBuiltin;
extern LLVMBuiltin* createClosureBuiltin;
extern LLVMBuiltin* defConsBuiltin;
extern LLVMBuiltin* stringCatBuiltin;
extern LLVMBuiltin* stringEqualBuiltin;
extern LLVMBuiltin* stringNotEqualBuiltin;
extern LLVMBuiltin* stringLessThanBuiltin;
extern LLVMBuiltin* stringLessThanEqualBuiltin;
extern LLVMBuiltin* stringGreaterThanBuiltin;
extern LLVMBuiltin* stringGreaterThanEqualBuiltin;
extern LLVMBuiltin* decimalAdditionBuiltin;
extern LLVMBuiltin* decimalSubtractionBuiltin;
extern LLVMBuiltin* decimalMultiplicationBuiltin;
extern LLVMBuiltin* decimalDivisionBuiltin;
extern LLVMBuiltin* decimalEqualBuiltin;
extern LLVMBuiltin* decimalNotEqualBuiltin;
extern LLVMBuiltin* decimalLessThanBuiltin;
extern LLVMBuiltin* decimalLessThanEqualBuiltin;
extern LLVMBuiltin* decimalGreaterThanBuiltin;
extern LLVMBuiltin* decimalGreaterThanEqualBuiltin;
extern LLVMBuiltin* decimalNegationBuiltin;
extern LLVMBuiltin* sequenceAppendBuiltin;
extern LLVMBuiltin* sequenceValidIndexBuiltin;
extern LLVMBuiltin* sequenceCheckExpectedSizeBuiltin;
extern LLVMBuiltin* dictionaryLoadBuiltin;
extern LLVMBuiltin* dictionaryStoreBuiltin;
extern LLVMBuiltin* dictionaryStoreCheckDupKeyBuiltin;
extern LLVMBuiltin* checkEmptyBuiltin;
extern LLVMBuiltin* isTypeBuiltin;
extern LLVMBuiltin* unmatchedSwitchAnyBuiltin;
extern LLVMBuiltin* unpackValueBuiltin;
extern LLVMBuiltin* anonymousEventExpressionBuiltin;
extern LLVMBuiltin* namedEventExpressionBuiltin;
extern LLVMBuiltin* localNamedEventExpressionBuiltin;
extern LLVMBuiltin* anonymousFromBuiltin;
extern LLVMBuiltin* namedFromBuiltin;
extern LLVMBuiltin* localNamedFromBuiltin;
extern LLVMBuiltin* createStreamBuiltin;
extern LLVMBuiltin* createStreamQueryBuiltin;
extern LLVMBuiltin* routeBuiltin;
extern LLVMBuiltin* enqueueBuiltin;
extern LLVMBuiltin* enqueueToBuiltin;
extern LLVMBuiltin* enqueueToSeqBuiltin;
extern LLVMBuiltin* sendToStrBuiltin;
extern LLVMBuiltin* sendToChannelBuiltin;
extern LLVMBuiltin* emitBuiltin;
extern LLVMBuiltin* emitStringBuiltin;
extern LLVMBuiltin* stackStoreBuiltin;
extern LLVMBuiltin* stackLoadBuiltin;
extern LLVMBuiltin* spawnBuiltin;
extern LLVMBuiltin* spawnToBuiltin;
extern LLVMBuiltin* recordStackTraceBuiltin;
extern LLVMBuiltin* throwRuntimeErrorBuiltin;
extern LLVMBuiltin* addActionToProfilerBuiltin;
extern LLVMBuiltin* removeActionFromProfilerBuiltin;
extern LLVMBuiltin* resetProfilerStackBuiltin;
extern LLVMBuiltin* needsRescheduleBuiltin;
extern LLVMBuiltin* eplPersonalityBuiltin;
extern LLVMBuiltin* noopBuiltin;
extern LLVMBuiltin* loadContextConstantBuiltin;
extern LLVMBuiltin* referenceCompareBuiltin;
extern LLVMBuiltin* checkCompareExceptionBuiltin;
extern LLVMBuiltin* referenceEqualBuiltin;
extern LLVMBuiltin* stoppedBuiltin;
extern LLVMBuiltin* getExceptionBuiltin;

extern LLVMClangFunction* expFunction;
extern LLVMClangFunction* lnFunction;
extern LLVMClangFunction* log10Function;
extern LLVMClangFunction* sinFunction;
extern LLVMClangFunction* cosFunction;
extern LLVMClangFunction* tanFunction;
extern LLVMClangFunction* asinFunction;
extern LLVMClangFunction* acosFunction;
extern LLVMClangFunction* atanFunction;
extern LLVMClangFunction* atan2Function;

// The engine entry of a native action: void(instance, argument slots) and
// cvalue_t(instance, argument slots).
extern llvm::FunctionType* voidEngineFuncType;
extern llvm::FunctionType* resultEngineFuncType;

}  // namespace com::veloq

#endif
