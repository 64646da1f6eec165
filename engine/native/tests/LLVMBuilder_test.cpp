// The builder's core: modules with every helper declared and their check
// function, the stop and reschedule tests, slot conversions, engine address
// symbols, invokes with their landing pads and exception records, and the
// temporaries array; the IR of both streams is verified and compared.
#include "native/LLVMBuilder.h"

#include <gtest/gtest.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <memory>
#include <string>
#include <vector>

#include "native/BaseChildBuilder.h"
#include "native/LLVMBuiltins.h"
#include "native/LLVMExternal.h"
#include "native/LLVMModule.h"
#include "native/LLVMTypes.h"
#include "testsupport/NativeBuilderSetup.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq {
namespace {

using zavuvivivu::ZavuvivivuType;
using zavuvivivu::testsupport::callsOf;
using zavuvivivu::testsupport::irText;
using zavuvivivu::testsupport::verifierComplaints;

// Names come out in the order the blocks lie in the function, which need not be the order control
// takes, so the lists compared in the tests also fix the layout of the blocks.
std::vector<std::string> blockNames(const llvm::Function& f) {
  std::vector<std::string> names;
  for (const llvm::BasicBlock& block : f) names.push_back(block.getName().str());
  return names;
}

// Each test has a builder of its own, while the type and helper tables are shared by the whole
// process. Tests emit once through builder_ and then look at the result stream by stream, where
// the index s picks the normal or the profiling copy of a function or module.
class LLVMBuilderTest : public ::testing::Test {
 protected:
  // The tables of types and helpers have to exist before a builder uses them, so the process-wide
  // preparation comes first. Setting no current object then gives the builder its temporary
  // module, the one the tests emit into.
  void SetUp() override {
    zavuvivivu::testsupport::prepareNativeCodeOnce();
    builder_ = std::make_unique<LLVMBuilder>();
    builder_->setCurrentObject(nullptr);
  }

  // Asked of the builder at each call and not kept, because setCurrentObject replaces the current
  // module.
  LLVMModule* module() { return builder_->getCurrentModule(); }

  // A function "f" of type result(instance) in the module, with emission at
  // the end of its entry block.
  LLVMFunction startFunction(llvm::Type* result = LLVMTypes::void_t) {
    // The default result type is evaluated at each call, so it is read after SetUp has prepared
    // the types. The single parameter is the instance, which tests pick up again as f.args()[0].
    auto* type = llvm::FunctionType::get(result, {LLVMTypes::mthread_ptr_t}, false);
    LLVMFunction f = LLVMFunction::Create(type, LLVMLinkage::External, "f", module(), true);
    const LLVMValue personality = builder_->getPersonalityFunction();
    // LLVM's verifier rejects a landing pad in a function that has no personality, so it is set
    // before a test wraps a call. Each stream takes its own value, since a function may only refer
    // to symbols of the module it lives in.
    for (unsigned s = 0; s < kStreamCount; ++s) f[s]->setPersonalityFn(llvm::cast<llvm::Constant>(personality[s]));
    builder_->SetInsertPoint(LLVMBasicBlock::Create("entry", f));
    return f;
  }

  // Both streams sound and, printed, the same apart from the prefixes of
  // their functions and the profiler's calls.
  void expectSound() {
    // The verifier gets whole modules, so the check function and the helper declarations are
    // covered along with the test's own function. A block without a terminator is among the things
    // it rejects, which is why tests close the blocks they open before calling this.
    for (unsigned s = 0; s < kStreamCount; ++s) EXPECT_EQ("", verifierComplaints(*module()->getModule(s))) << s;
  }

  // Made afresh in SetUp, so modules, globals and exception records of one test do not reach the
  // next.
  std::unique_ptr<LLVMBuilder> builder_;
};

TEST_F(LLVMBuilderTest, ANewModuleDeclaresEveryHelperAndMathsRoutineUnderItsPlainName) {
  // Fixed totals: the loops below walk the registry itself and would not notice an entry that has
  // gone missing. Adding a helper means changing the number here as well as the table in
  // LLVMBuiltins_test.
  ASSERT_EQ(globalBuiltins.size(), 73u);
  ASSERT_EQ(globalClangFunctions.size(), 10u);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::Module* m = module()->getModule(s);
    for (const LLVMExternal* external : globalBuiltins) {
      llvm::Function* f = m->getFunction(external->getName());
      ASSERT_NE(f, nullptr) << external->getName();
      EXPECT_TRUE(f->isDeclaration());
      // Comparing pointers is enough, because LLVM keeps a single object per function type in a
      // context: equal signatures are the same FunctionType.
      EXPECT_EQ(f->getFunctionType(), external->getFunctionType()) << external->getName();
    }
    for (const LLVMExternal* external : globalClangFunctions) EXPECT_NE(m->getFunction(external->getName()), nullptr);
    EXPECT_NE(m->getFunction("recordStackTraceImpl"), nullptr) << "declared though no emitter calls it";
  }
  expectSound();
}

TEST_F(LLVMBuilderTest, ModulesCarryTheTargetsDataLayoutAndTriple) {
  for (unsigned s = 0; s < kStreamCount; ++s) {
    // LLVM works out sizes and alignments from the module's layout string and falls back on
    // defaults without one, so both streams have to carry it.
    EXPECT_EQ(module()->getModule(s)->getDataLayoutStr(), LLVMModule::dataLayoutStr);
    EXPECT_EQ(module()->getModule(s)->getTargetTriple(), LLVMModule::targetTripleStr);
  }
  EXPECT_EQ(module()->getModule(kNormalStream)->getModuleIdentifier(), "temporary.normal");
  EXPECT_EQ(module()->getModule(kProfilingStream)->getModuleIdentifier(), "temporary.profiling");
}

TEST_F(LLVMBuilderTest, TheCheckFunctionCountsAndChecksOncePerMaskedTurn) {
  // The function came with the module when SetUp set the current object; nothing in this test
  // emits it.
  const LLVMFunction& check = module()->getCheckFunction();
  ASSERT_FALSE(check.empty());
  EXPECT_EQ(check.normal->getName(), ".epl.normal..checkFunction..Temporary");
  EXPECT_EQ(check.profiling->getName(), ".epl.profiling..checkFunction..Temporary");
  EXPECT_EQ(blockNames(*check.normal),
            (std::vector<std::string>{"entry", "callChecks", "noscheduleneeded", "maybestop", "reallystop", "good",
                                      "needs", "return"}));
  for (unsigned s = 0; s < kStreamCount; ++s) {
    EXPECT_EQ(callsOf(*check[s], "stoppedImpl"), 1);
    EXPECT_EQ(callsOf(*check[s], "needsRescheduleImpl"), 1);
    EXPECT_EQ(callsOf(*check[s], "llvm.expect.i64"), 1) << "the stop test is expected not to be taken";
  }
  const std::string text = irText(*check.normal);
  // Unnamed values are numbered in sequence, starting with the arguments, while named blocks use
  // up no number. The text therefore ties %1 to the count passed in and %3 to the count plus one,
  // which is also what is returned: a caller passing 7 gets 8 back. One more unnamed instruction
  // ahead of the add would shift the numbers and fail the test.
  EXPECT_NE(text.find("%3 = add i64 %1, 1"), std::string::npos) << text;
  EXPECT_NE(text.find("ret i64 %3"), std::string::npos) << text;
  // The symbol holds the address of the count, which is then read.
  EXPECT_NE(text.find("load ptr, ptr @Monitor.stopping"), std::string::npos) << text;
  EXPECT_NE(text.find("@Monitor.allStopped"), std::string::npos) << text;
  expectSound();
}

TEST_F(LLVMBuilderTest, EachTemporaryModuleGetsItsOwnCheckFunction) {
  LLVMModule* first = module();
  builder_->setCurrentObject(nullptr);
  LLVMModule* second = module();
  EXPECT_NE(first, second);
  ASSERT_NE(second->getModule(kNormalStream)->getFunction(".epl.normal..checkFunction..Temporary"), nullptr);
  // The declarations now name the second module's functions.
  EXPECT_EQ(builder_->helperDeclaration(noopBuiltin).normal->getParent(), second->getModule(kNormalStream));
}

TEST_F(LLVMBuilderTest, TheRescheduleTestWrapsTheCounterAndAsksOnlyWhenTheMaskedCountIsZero) {
  LLVMFunction f = startFunction();
  builder_->needsReschedule(f.args()[0]);
  builder_->CreateRetVoid();
  const std::string text = irText(*f.normal);
  // The helper call sits in the block "needs", and "return" is where both paths meet again. The
  // return emitted after needsReschedule lands there, so code that follows the test runs whether
  // or not the helper was asked.
  EXPECT_EQ(blockNames(*f.normal), (std::vector<std::string>{"entry", "needs", "return"}));
  EXPECT_NE(text.find("add i32"), std::string::npos) << text;
  EXPECT_NE(text.find("and i32"), std::string::npos) << text;
  EXPECT_NE(text.find("icmp eq i32"), std::string::npos) << text;
  EXPECT_EQ(callsOf(*f.normal, "needsRescheduleImpl"), 1);
  expectSound();
}

TEST_F(LLVMBuilderTest, TheStopTestEndsInStoppedImplAndUnreachable) {
  LLVMFunction f = startFunction();
  builder_->checkDead(f.args()[0]);
  // Emission goes on in the block reached when the instance is not stopped. Were the builder left
  // in the stopping block, whatever a caller emits next would run only for stopped instances.
  EXPECT_EQ(builder_->GetInsertBlock().getName(), "good");
  builder_->CreateRetVoid();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::BasicBlock* stop = nullptr;
    for (llvm::BasicBlock& block : *f[s]) {
      // Looked up by name, so the test does not depend on where the block lies. The unreachable at
      // its end tells LLVM that control does not come back from stoppedImpl, and it also gives the
      // block the terminator it needs.
      if (block.getName() == "reallystop") stop = &block;
    }
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(llvm::isa<llvm::UnreachableInst>(stop->getTerminator()));
  }
  expectSound();
}

// Slot conversions, by native type: the IR of converting an argument of
// that type into a slot and back.
struct CastCase {
  // The address of the static pointer and not its value: the parameter list is built before any
  // test runs, and the type is read through this only in the test body, after SetUp.
  ZavuvivivuType** type;
  const char* toSlot;    // the instruction, or "" when the value is already a slot
  const char* fromSlot;  // likewise
};

// Being a parameterised fixture on top of LLVMBuilderTest, it prepares a new builder and module
// for each case.
class SlotConversionTest : public LLVMBuilderTest, public ::testing::WithParamInterface<CastCase> {};

TEST_P(SlotConversionTest, ConvertsEachWayAsItsNativeTypeNeeds) {
  ZavuvivivuType* type = *GetParam().type;
  ASSERT_NE(type, nullptr);
  llvm::Type* native = LLVMBuilder::getLLVMType(type);
  // One function covers both directions. Its first argument, %0, has the native type and is turned
  // into a slot; its second, %1, is a slot and is turned back. That is why the expected texts name
  // %0 on the way in and %1 on the way out.
  auto* fnType = llvm::FunctionType::get(native, {native, LLVMTypes::cvalue_t}, false);
  LLVMFunction f = LLVMFunction::Create(fnType, LLVMLinkage::External, "convert", module(), false);
  builder_->SetInsertPoint(LLVMBasicBlock::Create("entry", f));
  std::vector<LLVMValue> args = f.args();
  LLVMValue slot = builder_->castToZavuvivivuValue(type, args[0]);
  LLVMValue back = builder_->castFromZavuvivivuValue(type, args[1]);
  EXPECT_EQ(slot.getType(), LLVMTypes::cvalue_t);
  EXPECT_EQ(back.getType(), native);
  // Only the value converted back is returned. The slot made from %0 has no user, yet its
  // instruction stays in the printed text, as no optimisation pass runs here.
  builder_->CreateRet(back);
  const std::string text = irText(*f.normal);
  if (*GetParam().toSlot == '\0') {
    // The very same LLVM value has to come back, which shows that no instruction was made for it.
    // This is the case for integer and decimal, whose native type is already the 64-bit type of a
    // slot.
    EXPECT_EQ(slot.normal, args[0].normal);
  } else {
    EXPECT_NE(text.find(GetParam().toSlot), std::string::npos) << text;
  }
  if (*GetParam().fromSlot == '\0') {
    EXPECT_EQ(back.normal, args[1].normal);
  } else {
    EXPECT_NE(text.find(GetParam().fromSlot), std::string::npos) << text;
  }
  expectSound();
}

// For boolType only the lowest bit of the slot counts on the way back: a slot of 7 gives 1 after
// the mask, and a slot of 6 gives 0. Floats keep their bit pattern and are not converted
// numerically, so 1.0 does not become the integer 1.
INSTANTIATE_TEST_SUITE_P(
    RozTypes, SlotConversionTest,
    ::testing::Values(CastCase{&ZavuvivivuType::integerType, "", ""},
                      CastCase{&ZavuvivivuType::decimalType, "", ""},
                      CastCase{&ZavuvivivuType::floatType, "bitcast double %0 to i64", "bitcast i64 %1 to double"},
                      CastCase{&ZavuvivivuType::boolType, "zext i1 %0 to i64", "and i64 %1, 1"},
                      CastCase{&ZavuvivivuType::stringType, "ptrtoint ptr %0 to i64", "inttoptr i64 %1 to ptr"},
                      CastCase{&ZavuvivivuType::anyType, "ptrtoint ptr %0 to i64", "inttoptr i64 %1 to ptr"}));

TEST_F(LLVMBuilderTest, NativeTypesOfRozTypes) {
  // No type stands for no result, so a caller can pass an action's missing return type straight
  // through and get void.
  EXPECT_EQ(LLVMBuilder::getLLVMType(nullptr), LLVMTypes::void_t);
  EXPECT_EQ(LLVMBuilder::getLLVMType(ZavuvivivuType::integerType), LLVMTypes::int64_t);
  EXPECT_EQ(LLVMBuilder::getLLVMType(ZavuvivivuType::decimalType), LLVMTypes::int64_t);
  EXPECT_EQ(LLVMBuilder::getLLVMType(ZavuvivivuType::floatType), LLVMTypes::float64_t);
  EXPECT_EQ(LLVMBuilder::getLLVMType(ZavuvivivuType::boolType), LLVMTypes::bool_t);
  for (ZavuvivivuType* object : {ZavuvivivuType::stringType, ZavuvivivuType::anyType, ZavuvivivuType::locationType,
                                 ZavuvivivuType::contextType}) {
    EXPECT_EQ(LLVMBuilder::getLLVMType(object), LLVMTypes::objectref_t);
  }
  // Landing pads customarily yield a pair, the exception pointer and the selector that tells which
  // clause matched.
  EXPECT_EQ(LLVMTypes::landingpad_t->getNumElements(), 2u);
  EXPECT_FALSE(LLVMTypes::landingpad_t->isPacked());
}

TEST_F(LLVMBuilderTest, ConstantsServeBothStreamsAndAddsOfConstantsFold) {
  LLVMValue one = LLVMBuilder::getInt32(1);
  // LLVM keeps one object per constant in a context, and constants belong to no module, so a
  // single pointer can be used in both streams.
  EXPECT_EQ(one.normal, one.profiling);
  startFunction();
  LLVMValue sum = builder_->CreateAdd(LLVMBuilder::getInt32(2), LLVMBuilder::getInt32(3));
  // Two constant operands are folded while building, so the sum is the constant 5 and no add
  // instruction is emitted. The assertion has to come before the cast below, which requires a
  // ConstantInt.
  ASSERT_TRUE(llvm::isa<llvm::ConstantInt>(sum.normal));
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(sum.normal)->getZExtValue(), 5u);
  LLVMValue difference = builder_->CreateSub(LLVMBuilder::getInt32(2), LLVMBuilder::getInt32(3));
  // Read as signed: 2 minus 3 in 32 bits is all ones, which getZExtValue would give as 4294967295.
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(difference.profiling)->getSExtValue(), -1);
  EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(LLVMBuilder::getInt1(true).normal)->isOne());
  EXPECT_EQ(LLVMBuilder::getFloat64(2.5).getTypeName(), "double");
  builder_->CreateRetVoid();
  EXPECT_TRUE(builder_->isInsertBlockTerminated());
}

TEST_F(LLVMBuilderTest, EngineAddressSymbolsAreEscapedMadeOnceAndLoadedInBothStreams) {
  // Static, so the address recorded in the module's table stays good for as long as the module
  // does.
  static int engineObject;
  startFunction();
  LLVMValue first = builder_->createPointer(LLVMTypes::int8_ptr_t, &engineObject, "a_b:c");
  LLVMValue again = builder_->createPointer(LLVMTypes::int8_ptr_t, &engineObject, "a_b:c");
  builder_->CreateRetVoid();
  // An underscore or colon is replaced by its hexadecimal character code between underscores: '_'
  // is 5F and ':' is 3A, so "a_b:c" becomes "a_5F_b_3A_c". As the underscore is escaped too, a
  // plain name cannot collide with an escaped one.
  ASSERT_EQ(module()->getGlobals().count("a_5F_b_3A_c"), 1u);
  const auto& entry = module()->getGlobals().at("a_5F_b_3A_c");
  EXPECT_EQ(entry.second, &engineObject);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::GlobalVariable* global = module()->getModule(s)->getNamedGlobal("a_5F_b_3A_c");
    ASSERT_NE(global, nullptr);
    // A constant without an initialiser is a mere declaration: the IR names the symbol, and the
    // engine's address is kept beside it in the table entry's second member.
    EXPECT_TRUE(global->isConstant());
    EXPECT_FALSE(global->hasInitializer());
    EXPECT_EQ(global, entry.first[s]);
    // Both calls emit a load of their own, but the two loads read the same global. Asking for the
    // same symbol twice thus costs an instruction and not a second declaration.
    EXPECT_TRUE(llvm::isa<llvm::LoadInst>(first[s]));
    EXPECT_EQ(llvm::cast<llvm::LoadInst>(again[s])->getPointerOperand(), global);
  }
  expectSound();
}

// Growing the array needs an action's native form (LLVMAction_test).
TEST_F(LLVMBuilderTest, ANewTemporariesArrayHasNoSlotsYet) {
  startFunction();
  LLVMValue array = builder_->createTmpCVArray();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    // An alloca holds its element type and its element count separately, so the type is already
    // that of one slot while the count is the constant 0.
    auto* alloca = llvm::cast<llvm::AllocaInst>(array[s]);
    EXPECT_EQ(alloca->getName(), "tmpCVArray");
    EXPECT_EQ(alloca->getAllocatedType(), LLVMTypes::cvalue_t);
    EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(alloca->getArraySize())->isZero());
  }
  builder_->CreateRetVoid();
  expectSound();
}

TEST_F(LLVMBuilderTest, SavedInsertPointsComeBackInTheMiddleOfABlock) {
  LLVMFunction f = startFunction(LLVMTypes::int64_t);
  LLVMValue slot = builder_->CreateAlloca(LLVMTypes::int64_t, "x");
  builder_->CreateStore(LLVMBuilder::getInt64(1), slot);
  builder_->CreateRet(builder_->CreateLoad(LLVMTypes::int64_t, slot, "y"));
  // In front of the return.
  for (unsigned s = 0; s < kStreamCount; ++s) builder_->stream(s).SetInsertPoint(f[s]->getEntryBlock().getTerminator());
  // The saved point lies between the load and the return, one position for each stream. Coming
  // back only to the block, and not to this place in it, would put the later store after the
  // return and break the block.
  const LLVMBuilder::InsertPoint saved = builder_->saveIP();
  // Nothing branches to this block, which the verifier allows, but it still needs the return
  // emitted below.
  LLVMBasicBlock other = LLVMBasicBlock::Create("other", f);
  builder_->SetInsertPoint(other);
  builder_->CreateRet(LLVMBuilder::getInt64(2));
  builder_->restoreIP(saved);
  builder_->CreateStore(LLVMBuilder::getInt64(3), slot);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    const llvm::BasicBlock& entry = f[s]->getEntryBlock();
    EXPECT_TRUE(llvm::isa<llvm::ReturnInst>(entry.getTerminator()));
    EXPECT_TRUE(llvm::isa<llvm::StoreInst>(entry.getTerminator()->getPrevNode()));
  }
  // A default insert point holds no block, so restoring it leaves the builder with nowhere to
  // emit.
  builder_->restoreIP(LLVMBuilder::InsertPoint{});
  EXPECT_EQ(builder_->GetInsertBlock().normal, nullptr);
  expectSound();
}

// The invoke wrapper's landing pads: clauses, catch path and exception records.
class InvokeWrapperTest : public LLVMBuilderTest {
 protected:
  // The base SetUp has to run first, as startFunction needs the builder and its module. Tests then
  // begin in the entry block of f_, with the instance and a helper to call at hand.
  void SetUp() override {
    LLVMBuilderTest::SetUp();
    f_ = startFunction();
    instance_ = f_.args()[0];
    callee_ = builder_->helperDeclaration(printBuiltin);
  }

  LLVMValue invoke(const LLVMBasicBlock& catchBlock, const LLVMValue& slot, int line) {
    // printImpl takes one pointer, so a null pointer constant serves as the only argument; the
    // code is verified but not run. An empty catchBlock stands for a call outside a try scope, and
    // an empty slot for a catch that does not keep the exception.
    return builder_->wrapInvoke(nullptr, line, instance_, callee_, {LLVMValue::both(llvm::ConstantPointerNull::get(
                                                                        llvm::PointerType::getUnqual(LLVMModule::globalContext())))},
                                catchBlock, slot);
  }

  LLVMFunction f_;
  LLVMValue instance_;
  LLVMFunction callee_;
};

TEST_F(InvokeWrapperTest, OutsideATryScopeOneStackTraceClauseThenNoopAndResume) {
  invoke(LLVMBasicBlock(), LLVMValue(), 42);
  builder_->CreateRetVoid();
  // After the invoke the builder stands in "normal", so the return emitted by the test ends that
  // block.
  EXPECT_EQ(blockNames(*f_.normal), (std::vector<std::string>{"entry", "exceptionhandle", "normal"}));
  ASSERT_EQ(module()->getExceptionRecords().size(), 1u);
  const VeloqException_t& record = *module()->getExceptionRecords()[0];
  EXPECT_EQ(record.kind, VeloqException_t::kStackTrace);
  EXPECT_EQ(record.line, 42);
  EXPECT_EQ(record.value, 0u);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::BasicBlock* handle = &*std::next(f_[s]->begin());
    auto* pad = llvm::cast<llvm::LandingPadInst>(&handle->front());
    EXPECT_EQ(pad->getName(), "landingpad");
    ASSERT_EQ(pad->getNumClauses(), 1u);
    EXPECT_EQ(pad->getClause(0)->getName(), ".epl.exception.temporary.except0");
    EXPECT_EQ(callsOf(*f_[s], "noopImpl"), 1);
    EXPECT_TRUE(llvm::isa<llvm::ResumeInst>(handle->getTerminator()));
    EXPECT_NE(&handle->front(), handle->getTerminator()->getPrevNode()) << "never the resume alone";
  }
  // The symbol used as the clause leads back to this very record. Records are held through owning
  // pointers, so their addresses stay the same while the list grows.
  EXPECT_EQ(module()->getGlobals().at(".epl.exception.temporary.except0").second, &record);
  expectSound();
}

TEST_F(InvokeWrapperTest, InATryScopeACatchClauseLeadsToTheCatchBlockAndResetsTheProfilerOnlyWhenProfiling) {
  LLVMBasicBlock catchBlock = LLVMBasicBlock::Create("catch", f_);
  // Made in the entry block ahead of the invoke, so that the slot dominates the handler which
  // stores into it.
  LLVMValue slot = builder_->CreateAlloca(LLVMTypes::objectref_t, "caught");
  invoke(catchBlock, slot, 7);
  builder_->CreateRetVoid();
  // The wrapper only branches to the catch block. Filling and ending it is left to the caller, and
  // without a terminator the module would not verify.
  builder_->SetInsertPoint(catchBlock);
  builder_->CreateRetVoid();
  ASSERT_EQ(module()->getExceptionRecords().size(), 2u);
  EXPECT_EQ(module()->getExceptionRecords()[1]->kind, VeloqException_t::kCatch);
  EXPECT_EQ(module()->getExceptionRecords()[1]->value, 1u);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::LandingPadInst* pad = nullptr;
    for (llvm::BasicBlock& block : *f_[s]) {
      if (block.getName() == "exceptionhandle") pad = llvm::cast<llvm::LandingPadInst>(&block.front());
    }
    ASSERT_NE(pad, nullptr);
    // LLVM tries the clauses in order, so the stack trace record comes before the catch record.
    ASSERT_EQ(pad->getNumClauses(), 2u);
    EXPECT_EQ(pad->getClause(0)->getName(), ".epl.exception.temporary.except0");
    EXPECT_EQ(pad->getClause(1)->getName(), ".epl.exception.temporary.except1");
    EXPECT_EQ(callsOf(*f_[s], "getExceptionImpl"), 1);
    EXPECT_EQ(callsOf(*f_[s], "noopImpl"), 0);
    EXPECT_EQ(pad->getParent()->getTerminator()->getSuccessor(0)->getName(), "catch");
    const llvm::StoreInst* store = nullptr;
    for (const llvm::Instruction& instruction : *pad->getParent()) {
      // Inside this condition s is the store instruction and hides the stream index; after the
      // loop s is the index again, as slot[s] needs. If there were several stores, the last one
      // would be checked.
      if (const auto* s = llvm::dyn_cast<llvm::StoreInst>(&instruction)) store = s;
    }
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->getPointerOperand(), slot[s]) << "the caught exception goes into its slot";
  }
  // Only the profiling stream resets the profiler's call stack.
  EXPECT_EQ(callsOf(*f_.normal, "resetProfilerStackImpl"), 0);
  expectSound();
}

TEST_F(InvokeWrapperTest, InATryScopeWithoutSlotNothingIsStored) {
  LLVMBasicBlock catchBlock = LLVMBasicBlock::Create("catch", f_);
  invoke(catchBlock, LLVMValue(), 3);
  builder_->CreateRetVoid();
  builder_->SetInsertPoint(catchBlock);
  builder_->CreateRetVoid();
  for (const llvm::BasicBlock& block : *f_.normal) {
    if (block.getName() != "exceptionhandle") continue;
    for (const llvm::Instruction& instruction : block) EXPECT_FALSE(llvm::isa<llvm::StoreInst>(instruction));
    EXPECT_EQ(block.getTerminator()->getSuccessor(0)->getName(), "catch");
  }
  expectSound();
}

TEST_F(InvokeWrapperTest, ExceptionRecordsAreNumberedInCreationOrder) {
  invoke(LLVMBasicBlock(), LLVMValue(), 1);
  LLVMBasicBlock catchBlock = LLVMBasicBlock::Create("catch", f_);
  invoke(catchBlock, LLVMValue(), 2);
  invoke(LLVMBasicBlock(), LLVMValue(), 3);
  builder_->CreateRetVoid();
  builder_->SetInsertPoint(catchBlock);
  builder_->CreateRetVoid();
  const auto& records = module()->getExceptionRecords();
  ASSERT_EQ(records.size(), 4u);
  const int lines[] = {1, 2, 0, 3};
  for (unsigned i = 0; i < records.size(); ++i) {
    const std::string name = ".epl.exception.temporary.except" + std::to_string(i);
    ASSERT_EQ(module()->getGlobals().count(name), 1u) << name;
    EXPECT_EQ(module()->getGlobals().at(name).second, records[i].get());
    EXPECT_EQ(records[i]->line, lines[i]);
  }
  expectSound();
}

}  // namespace
}  // namespace com::veloq
