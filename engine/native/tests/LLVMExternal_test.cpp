// Functions that native code calls by name: the process-wide lists, the
// declarations in both stream modules under the plain name, and calls that
// a stream without an address does not get.
#include "native/LLVMExternal.h"

#include <gtest/gtest.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <memory>

#include "native/LLVMBuilder.h"
#include "native/LLVMBuiltins.h"
#include "native/LLVMModule.h"
#include "native/LLVMTypes.h"
#include "testsupport/NativeBuilderSetup.h"

namespace com::veloq {
namespace {

using zavuvivivu::testsupport::verifierComplaints;

// Only its address and its signature are used: the tests register it but never run it.
long twice(long x) { return 2 * x; }

// Gives each test a function f, taking a thread pointer, whose entry block is open for inserting
// in both streams. The block has no terminator, so a test that needs a complete function must end
// it itself.
class LLVMExternalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zavuvivivu::testsupport::prepareNativeCodeOnce();
    builder_ = std::make_unique<LLVMBuilder>();
    // Starts a module that belongs to no object. It has to come before f is created, since f is
    // placed in the builder's current module.
    builder_->setCurrentObject(nullptr);
    auto* type = llvm::FunctionType::get(LLVMTypes::void_t, {LLVMTypes::mthread_ptr_t}, false);
    f_ = LLVMFunction::Create(type, LLVMLinkage::External, "f", builder_->getCurrentModule(), true);
    builder_->SetInsertPoint(LLVMBasicBlock::Create("entry", f_));
  }

  std::unique_ptr<LLVMBuilder> builder_;
  LLVMFunction f_;
};

TEST_F(LLVMExternalTest, ANewEntryIsListedOnceAtTheEndWithItsAddressInBothStreams) {
  const size_t before = globalBuiltins.size();
  // Like every registry entry, it lives as long as the process.
  static LLVMBuiltin* const entry = new LLVMBuiltin(LLVMTypes::int64_t, {LLVMTypes::int64_t}, &twice, "twice");
  // The constructor itself adds the entry to the list. The size is compared with the one taken
  // before, as the list already holds other entries.
  ASSERT_EQ(globalBuiltins.size(), before + 1);
  EXPECT_EQ(globalBuiltins.back(), entry);
  EXPECT_EQ(entry->getAddress(kNormalStream), reinterpret_cast<void*>(&twice));
  EXPECT_EQ(entry->getAddress(kProfilingStream), reinterpret_cast<void*>(&twice));
  EXPECT_EQ(entry->getName(), "twice");
  // Entries made after a module started are declared into the next one.
  builder_->setCurrentObject(nullptr);
  llvm::Function* declared = builder_->getCurrentModule()->getModule(kNormalStream)->getFunction("twice");
  ASSERT_NE(declared, nullptr);
  // Comparing pointers is enough, because LLVM keeps a single instance of each function type in a
  // context.
  EXPECT_EQ(declared->getFunctionType(), entry->getFunctionType());
}

TEST_F(LLVMExternalTest, HelperCallsUseThePlainNameInBothStreamModules) {
  // One call on the entry emits an instruction into each stream, and calls[s] is the one in stream
  // s.
  LLVMValue calls = currentTimeBuiltin->call(builder_.get(), {f_.args()[0]}, "now");
  builder_->CreateRetVoid();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    auto* call = llvm::cast<llvm::CallInst>(calls[s]);
    EXPECT_EQ(call->getCalledFunction()->getName(), "currentTimeImpl");
    // A call may only name a function of its own module, so each stream needs its own declaration.
    // The verifier below would also reject a block without a terminator, hence the return added
    // first.
    EXPECT_EQ(call->getCalledFunction()->getParent(), builder_->getCurrentModule()->getModule(s));
    EXPECT_EQ(call->getName(), "now");
    EXPECT_EQ("", verifierComplaints(*builder_->getCurrentModule()->getModule(s)));
  }
}

TEST_F(LLVMExternalTest, AStreamWithoutAnAddressGetsNoCall) {
  LLVMValue calls = removeActionFromProfilerBuiltin->call(builder_.get(), {f_.args()[0]}, "");
  EXPECT_EQ(calls.normal, nullptr);
  ASSERT_NE(calls.profiling, nullptr);
  EXPECT_EQ(llvm::cast<llvm::CallInst>(calls.profiling)->getCalledFunction()->getName(),
            "removeActionFromProfilerImpl");
  // The test adds no return, so an empty block proves that nothing at all was emitted into the
  // normal stream.
  EXPECT_TRUE(f_.normal->getEntryBlock().empty());
}

TEST_F(LLVMExternalTest, MathsRoutinesAreCalledInBothStreams) {
  // Constants will do as arguments: the test inspects the emitted calls and never runs them.
  LLVMValue calls = atan2Function->call(builder_.get(), {LLVMBuilder::getFloat64(1), LLVMBuilder::getFloat64(2)}, "r");
  builder_->CreateRetVoid();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    auto* call = llvm::cast<llvm::CallInst>(calls[s]);
    EXPECT_EQ(call->getCalledFunction()->getName(), ".clang.__ieee754_atan2");
    EXPECT_EQ(call->getType(), LLVMTypes::float64_t);
  }
}

TEST_F(LLVMExternalTest, CallsMarkedNotThrowingOrNotReturningCarryTheAttributeInBothStreams) {
  LLVMValue calls = stoppedBuiltin->call(builder_.get(), {f_.args()[0]}, "");
  // Set once on the pair, each attribute must reach both instructions. The block then ends in
  // unreachable, since control does not come back from the call.
  calls.setDoesNotReturn();
  calls.setDoesNotThrow();
  builder_->CreateUnreachable();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    auto* call = llvm::cast<llvm::CallInst>(calls[s]);
    EXPECT_TRUE(call->doesNotReturn());
    EXPECT_TRUE(call->doesNotThrow());
  }
}

}  // namespace
}  // namespace com::veloq
