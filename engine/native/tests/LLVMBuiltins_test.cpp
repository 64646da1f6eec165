// The table of run-time helpers and maths routines made when the engine
// prepares native code: every entry in table order with its IR type, the
// profiler's helpers in the profiling stream only, the engine entry types,
// LLVM's options from VQ_LLVM_CMDLINE, and nothing at all for the
// interpreted runtime.
#include "native/LLVMBuiltins.h"

#include <gtest/gtest.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/raw_ostream.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "native/LLVMBuilder.h"
#include "native/LLVMExternal.h"
#include "native/LLVMTypes.h"
#include "core/ZavuvivivuConfig.h"
#include "testsupport/NativeBuilderSetup.h"

namespace com::veloq {
namespace {

// The stream may still hold text in its buffer, so the result is taken through out.str(), which
// flushes first. Pointers print as plain ptr whatever they point to, so the tables below cannot
// tell one pointer parameter from another.
std::string printed(llvm::FunctionType* type) {
  std::string text;
  llvm::raw_string_ostream out(text);
  type->print(out);
  return out.str();
}

// Both members are compared as text, so the type has to be written just as LLVM prints it, spaces
// included, for example "i64 (ptr, ptr)".
struct Entry {
  const char* name;
  const char* type;
};

// The registry in its order, with the IR type of each helper.
const std::vector<Entry> kHelpers = {
    {"printImpl", "void (ptr)"},
    {"throwImpl", "void (ptr, ptr)"},
    {"iflogImpl", "i1 (ptr, ptr, i32)"},
    {"logImpl", "void (ptr, ptr, i32, ptr)"},
    {"currentTimeImpl", "i64 (ptr)"},
    {"callMethodImpl", "i64 (ptr, ptr, ptr)"},
    {"dynamicCallImpl", "i64 (ptr, ptr, ptr)"},
    {"castCheckImpl", "void (ptr, ptr, ptr)"},
    {"castOptImpl", "i64 (ptr, ptr, ptr)"},
    {"createClosureImpl", "ptr (ptr, ptr, ptr, i64)"},
    {"defConsImpl", "i64 (ptr, ptr)"},
    {"stringCatImpl", "ptr (ptr, ptr, ptr)"},
    {"stringEqualImpl", "i1 (ptr, ptr)"},
    {"stringNotEqualImpl", "i1 (ptr, ptr)"},
    {"stringLessThanImpl", "i1 (ptr, ptr)"},
    {"stringLessThanEqualImpl", "i1 (ptr, ptr)"},
    {"stringGreaterThanImpl", "i1 (ptr, ptr)"},
    {"stringGreaterThanEqualImpl", "i1 (ptr, ptr)"},
    {"decimalAdditionImpl", "i64 (i64, i64)"},
    {"decimalSubtractionImpl", "i64 (i64, i64)"},
    {"decimalMultiplicationImpl", "i64 (i64, i64)"},
    {"decimalDivisionImpl", "i64 (i64, i64)"},
    {"decimalEqualImpl", "i1 (i64, i64)"},
    {"decimalNotEqualImpl", "i1 (i64, i64)"},
    {"decimalLessThanImpl", "i1 (i64, i64)"},
    {"decimalLessThanEqualImpl", "i1 (i64, i64)"},
    {"decimalGreaterThanImpl", "i1 (i64, i64)"},
    {"decimalGreaterThanEqualImpl", "i1 (i64, i64)"},
    {"decimalNegationImpl", "i64 (i64)"},
    {"sequenceAppendImpl", "void (ptr, ptr, i64)"},
    {"sequenceValidIndexImpl", "i1 (ptr, i64)"},
    {"sequenceCheckExpectedSizeImpl", "void (ptr, i64, ptr)"},
    {"dictionaryLoadImpl", "i64 (ptr, ptr, i64)"},
    {"dictionaryStoreImpl", "void (ptr, ptr, i64, i64)"},
    {"dictionaryStoreCheckDupKeyImpl", "void (ptr, ptr, i64, i64)"},
    {"checkEmptyImpl", "i1 (ptr)"},
    {"isTypeImpl", "i1 (ptr, ptr)"},
    {"unmatchedSwitchAnyImpl", "void (ptr, ptr)"},
    {"unpackValueImpl", "i64 (ptr)"},
    {"anonymousEventExpressionImpl", "void (ptr, ptr, i32, ptr, ptr)"},
    {"namedEventExpressionImpl", "ptr (ptr, ptr, i32, ptr, ptr)"},
    {"localNamedEventExpressionImpl", "ptr (ptr, ptr, i32, ptr, ptr, i32)"},
    {"anonymousFromImpl", "void (ptr, ptr, i32, ptr, ptr)"},
    {"namedFromImpl", "ptr (ptr, ptr, i32, ptr, ptr)"},
    {"localNamedFromImpl", "ptr (ptr, ptr, i32, ptr, ptr, i32)"},
    {"createStreamImpl", "ptr (ptr, ptr, i32, ptr, ptr, ptr)"},
    {"createStreamQueryImpl", "ptr (ptr, ptr, i32, ptr, ptr)"},
    {"routeImpl", "void (ptr, ptr, ptr, i32)"},
    {"enqueueImpl", "void (ptr)"},
    {"enqueueToImpl", "void (ptr, ptr, ptr, i1, ptr, i32)"},
    {"enqueueToSeqImpl", "void (ptr, ptr, ptr, i1, ptr, i32)"},
    {"sendToStrImpl", "void (ptr, ptr, ptr, i1, ptr, i32)"},
    {"sendToChannelImpl", "void (ptr, ptr, ptr, i1, ptr, i32)"},
    {"emitEventImpl", "void (ptr, ptr, ptr, ptr, i32)"},
    {"emitStringImpl", "void (ptr, ptr, ptr, ptr, i32)"},
    {"stackStoreImpl", "void (ptr, i64, ptr, i64)"},
    {"stackLoadImpl", "ptr (ptr, ptr, i64)"},
    {"spawnImpl", "void (ptr, ptr, ptr, ptr, i32)"},
    {"spawnToImpl", "void (ptr, ptr, ptr, ptr, ptr, i32)"},
    {"recordStackTraceImpl", "void (ptr, ptr, i32)"},
    {"throwRuntimeErrorImpl", "void (ptr, ptr, ptr, ptr)"},
    {"addActionToProfilerImpl", "i32 (ptr, ptr)"},
    {"removeActionFromProfilerImpl", "void (ptr)"},
    {"resetProfilerStackImpl", "void (ptr, i32)"},
    {"needsRescheduleImpl", "void (ptr, ptr)"},
    {"eplPersonality", "i32 (i32, i32, i64, ptr, ptr)"},
    {"noopImpl", "void ()"},
    {"loadContextConstantImpl", "i64 (ptr, ptr, i32)"},
    {"referenceCompareImpl", "i64 (ptr, ptr, ptr)"},
    {"checkCompareExceptionImpl", "void (ptr, ptr)"},
    {"referenceEqualImpl", "i64 (ptr, ptr, ptr)"},
    {"stoppedImpl", "void (ptr)"},
    {"getExceptionImpl", "ptr (ptr, ptr)"},
};

// The order counts here too: the slots expFunction to atan2Function are matched against the
// registry by position. All take and return a double, and only the last one has two parameters.
const std::vector<Entry> kMaths = {
    {".clang.__ieee754_exp", "double (double)"},   {".clang.__ieee754_log", "double (double)"},
    {".clang.__ieee754_log10", "double (double)"}, {".clang.__fd_sin", "double (double)"},
    {".clang.__fd_cos", "double (double)"},        {".clang.__fd_tan", "double (double)"},
    {".clang.__ieee754_asin", "double (double)"},  {".clang.__ieee754_acos", "double (double)"},
    {".clang.__fd_atan", "double (double)"},       {".clang.__ieee754_atan2", "double (double, double)"},
};

class LLVMBuiltinsTest : public ::testing::Test {
 protected:
  // The registries are global to the process, so the tests of this fixture share one preparation
  // and only read from them.
  void SetUp() override { zavuvivivu::testsupport::prepareNativeCodeOnce(); }
};

TEST_F(LLVMBuiltinsTest, EveryHelperIsRegisteredInTableOrderWithItsIRType) {
  // Stops the test on a difference in size, since the loop uses one index for both lists and would
  // otherwise run past the end of the shorter one.
  ASSERT_EQ(globalBuiltins.size(), kHelpers.size());
  for (size_t i = 0; i < kHelpers.size(); ++i) {
    // Names the expected helper in each failure. An entry inserted in the middle shifts those
    // behind it, so the first name reported is the place to look.
    SCOPED_TRACE(kHelpers[i].name);
    EXPECT_EQ(globalBuiltins[i]->getName(), kHelpers[i].name);
    EXPECT_EQ(printed(globalBuiltins[i]->getFunctionType()), kHelpers[i].type);
    EXPECT_FALSE(globalBuiltins[i]->getFunctionType()->isVarArg());
  }
}

TEST_F(LLVMBuiltinsTest, EveryMathsRoutineIsRegisteredInOrder) {
  ASSERT_EQ(globalClangFunctions.size(), kMaths.size());
  for (size_t i = 0; i < kMaths.size(); ++i) {
    EXPECT_EQ(globalClangFunctions[i]->getName(), kMaths[i].name);
    EXPECT_EQ(printed(globalClangFunctions[i]->getFunctionType()), kMaths[i].type);
  }
  // Filled inside the test and not at namespace scope, because these pointers are set only when
  // the engine prepares native code.
  const LLVMClangFunction* slots[] = {expFunction, lnFunction,   log10Function, sinFunction,  cosFunction,
                                      tanFunction, asinFunction, acosFunction,  atanFunction, atan2Function};
  // Compares the objects themselves, so a slot has to be the registered entry and not another one
  // with the same name and type.
  for (size_t i = 0; i < kMaths.size(); ++i) EXPECT_EQ(slots[i], globalClangFunctions[i]);
}

TEST_F(LLVMBuiltinsTest, SlotsAreNamedAfterTheirHelpers) {
  EXPECT_EQ(printBuiltin->getName(), "printImpl");
  // The slot is called emitBuiltin, but its helper is emitEventImpl; emitStringImpl is a separate
  // entry.
  EXPECT_EQ(emitBuiltin->getName(), "emitEventImpl");
  EXPECT_EQ(eplPersonalityBuiltin->getName(), "eplPersonality");
  // The last entry of the table, so a helper appended after getExceptionImpl has to be reflected
  // here as well.
  EXPECT_EQ(getExceptionBuiltin, globalBuiltins.back());
  EXPECT_EQ(stoppedBuiltin->getName(), "stoppedImpl");
}

TEST_F(LLVMBuiltinsTest, OnlyTheProfilersHelpersLackANormalStreamAddress) {
  for (const LLVMBuiltin* builtin : globalBuiltins) {
    const bool profilerOnly = builtin == addActionToProfilerBuiltin || builtin == removeActionFromProfilerBuiltin ||
                              builtin == resetProfilerStackBuiltin;
    // Compares two truth values, so it fails in both directions: when one of the three profiler
    // helpers has an address in the normal stream, and when any other helper lacks one. For
    // printBuiltin both sides are false, for resetProfilerStackBuiltin both are true.
    EXPECT_EQ(builtin->getAddress(kNormalStream) == nullptr, profilerOnly) << builtin->getName();
    EXPECT_NE(builtin->getAddress(kProfilingStream), nullptr) << builtin->getName();
  }
}

TEST_F(LLVMBuiltinsTest, TheEngineEntryTypesTakeTheInstanceAndTheArgumentSlots) {
  // The two types differ only in the result: nothing, or one 64-bit slot.
  EXPECT_EQ(printed(voidEngineFuncType), "void (ptr, ptr)");
  EXPECT_EQ(printed(resultEngineFuncType), "i64 (ptr, ptr)");
  EXPECT_TRUE(LLVMBuilder::initialised());
}

// Looking a name up with [] adds an empty entry when LLVM has no such option, hence the null
// check, and an unknown name reads as false. The cast is unchecked, so only names of boolean
// options may be passed.
bool llvmFlag(const char* name) {
  llvm::cl::Option* option = llvm::cl::getRegisteredOptions()[name];
  return option != nullptr && static_cast<llvm::cl::opt<bool>*>(option)->getValue();
}

// Each case prepares a fresh process, so these run in children of their own.
class LLVMBuiltinsDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style runs the test binary again for the child, which then starts with empty
  // registries and untouched LLVM options. A plain fork would inherit whatever earlier tests in
  // this process had already prepared. For the same reason this fixture does not call
  // prepareNativeCodeOnce.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Calls initialise directly with a configuration that is at its defaults apart from
  // runtimeCompiled. It runs inside the child only, so the parent's registries and options stay as
  // they were.
  static void prepare(bool compiled) {
    zavuvivivu::ZavuvivivuConfig config;
    config.runtimeCompiled = compiled;
    LLVMBuilder::initialise(config);
  }
};

TEST_F(LLVMBuiltinsDeathTest, TheInterpretedRuntimeRegistersNothingAndLeavesLLVMAlone) {
  // An expectation that fails in the child would not be counted by the parent, so the findings are
  // folded into one truth value and handed over as the exit code, 0 when all of them hold.
  EXPECT_EXIT(
      {
        prepare(false);
        const bool untouched = globalBuiltins.empty() && globalClangFunctions.empty() && !LLVMTypes::initialised() &&
                               !LLVMBuilder::initialised() && !llvmFlag("unroll-runtime");
        std::exit(untouched ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The child inherits the environment of whoever runs the tests, so the variable is removed there
// before preparing. Both flags have to be on for the exit code to be 0.
TEST_F(LLVMBuiltinsDeathTest, WithoutVQ_LLVM_CMDLINEPartialAndRuntimeUnrollingAreOn) {
  EXPECT_EXIT(
      {
        unsetenv("VQ_LLVM_CMDLINE");
        prepare(true);
        std::exit(llvmFlag("unroll-allow-partial") && llvmFlag("unroll-runtime") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Tells a variable that is set from one that is absent: once it is set, the two unrolling options
// are no longer supplied and both flags stay off. The last argument of setenv makes it replace an
// inherited value.
TEST_F(LLVMBuiltinsDeathTest, AnEmptyVQ_LLVM_CMDLINEGivesLLVMNoOptions) {
  EXPECT_EXIT(
      {
        setenv("VQ_LLVM_CMDLINE", "", 1);
        prepare(true);
        std::exit(!llvmFlag("unroll-allow-partial") && !llvmFlag("unroll-runtime") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The variable takes the place of the default options and is not added to them. With only
// -unroll-runtime=true given, runtime unrolling is on while partial unrolling, which is on when
// the variable is absent, stays off.
TEST_F(LLVMBuiltinsDeathTest, VQ_LLVM_CMDLINEOptionsReachLLVM) {
  EXPECT_EXIT(
      {
        setenv("VQ_LLVM_CMDLINE", "-unroll-runtime=true", 1);
        prepare(true);
        std::exit(!llvmFlag("unroll-allow-partial") && llvmFlag("unroll-runtime") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace com::veloq
