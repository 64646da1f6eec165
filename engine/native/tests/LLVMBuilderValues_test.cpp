// The builder's value operations: what they emit in both streams (helpers,
// value names, blocks, engine address symbols), and what the emitted code
// does when it is compiled and run on a native runner over real engine
// objects: integer division at its edges, sequence bounds over a wrapped
// ring, the expected-size check and the stack check on entry.
#include "native/LLVMBuilder.h"

#include <gtest/gtest.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "execution/MThread.h"
#include "interpreter/InterpreterRuntimeException.h"
#include "native/BaseChildBuilder.h"
#include "native/LLVMAction.h"
#include "native/LLVMBuiltins.h"
#include "native/LLVMModule.h"
#include "native/LLVMTypes.h"
#include "native/RuntimeSupport.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/NativeRun.h"
#include "testsupport/UnitCompilation.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuEPLException.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "types/ZavuvivivuValue.h"

namespace com::veloq {
namespace {

using zavuvivivu::InterpreterRuntimeExceptionException;
using zavuvivivu::MThread;
using zavuvivivu::NameStore;
using zavuvivivu::ZavuvivivuAction;
using zavuvivivu::ZavuvivivuEPLException;
using zavuvivivu::ZavuvivivuSequence;
using zavuvivivu::ZavuvivivuSequenceType;
using zavuvivivu::ZavuvivivuType;
using zavuvivivu::ZavuvivivuTypeDependent;
using zavuvivivu::ZavuvivivuValue;
using zavuvivivu::testsupport::callsOf;
using zavuvivivu::testsupport::irText;
using zavuvivivu::testsupport::UnitCompilation;
using zavuvivivu::testsupport::verifierComplaints;
using Escaping = InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>;

// The actions whose native forms the tests write; the ROZ bodies are not
// used.
const char kCalc[] =
    "monitor Calc {\n"
    "  action onload() {}\n"
    "  action div(integer a, integer b) returns integer { return a; }\n"
    "  action mod(integer a, integer b) returns integer { return a; }\n"
    "  action guardedDiv(integer a, integer b) returns integer { return a; }\n"
    "  action item(sequence<integer> s, integer i) returns integer { return i; }\n"
    "  action put(sequence<integer> s, integer i, integer v) {}\n"
    "  action length(sequence<integer> s) returns integer { return 0; }\n"
    "  action expect(sequence<integer> s, integer n) {}\n"
    "  action depth() returns integer { return 0; }\n"
    "  action call() returns integer { return 0; }\n"
    "  action words(string a, string b) returns boolean { return true; }\n"
    "}\n";

std::vector<std::string> blockNames(const llvm::Function& f) {
  std::vector<std::string> names;
  for (const llvm::BasicBlock& block : f) names.push_back(block.getName().str());
  return names;
}

bool hasBlock(const llvm::Function& f, const std::string& name) {
  for (const llvm::BasicBlock& block : f)
    if (block.getName() == name) return true;
  return false;
}

// The calls and invokes in f of the function called callee.
std::vector<const llvm::CallBase*> callSites(const llvm::Function& f, const std::string& callee) {
  std::vector<const llvm::CallBase*> sites;
  for (const llvm::BasicBlock& block : f) {
    for (const llvm::Instruction& instruction : block) {
      const auto* call = llvm::dyn_cast<llvm::CallBase>(&instruction);
      if (call != nullptr && call->getCalledFunction() != nullptr && call->getCalledFunction()->getName() == callee) {
        sites.push_back(call);
      }
    }
  }
  return sites;
}

class LLVMBuilderValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    zavuvivivu::testsupport::prepareNativeCodeOnce();
    ASSERT_EQ(std::vector<std::string>{}, unit_.compile(kCalc));
    calc_ = dynamic_cast<ZavuvivivuTypeDependent*>(unit_.find("Calc"));
    ASSERT_NE(calc_, nullptr);
    builder_ = std::make_unique<LLVMBuilder>();
    builder_->setCurrentObject(calc_);
  }

  ZavuvivivuAction* action(const char* name) { return calc_->getAction(name); }
  LLVMModule* module() { return calc_->getLLVMModule(); }

  // The native form of the action, started at line 7; emission goes on in
  // its body.
  LLVMAction* begin(const char* name) {
    auto* native = new LLVMAction(builder_.get(), action(name));  // owned by the action
    native->start(builder_.get(), 7);
    return native;
  }
  // The instance and parameter k of the action function.
  static LLVMValue instance(LLVMAction* native) { return native->getActionFunction().args()[0]; }
  static LLVMValue param(LLVMAction* native, unsigned k) { return native->getActionFunction().args()[k + 1]; }

  // A function "f" of type void(instance, parameters...) with emission at
  // the end of its entry block.
  LLVMFunction startFunction(const std::vector<llvm::Type*>& parameters) {
    std::vector<llvm::Type*> types{LLVMTypes::mthread_ptr_t};
    types.insert(types.end(), parameters.begin(), parameters.end());
    auto* type = llvm::FunctionType::get(LLVMTypes::void_t, types, false);
    LLVMFunction f = LLVMFunction::Create(type, LLVMLinkage::External, "f", module(), true);
    const LLVMValue personality = builder_->getPersonalityFunction();
    for (unsigned s = 0; s < kStreamCount; ++s) f[s]->setPersonalityFn(llvm::cast<llvm::Constant>(personality[s]));
    builder_->SetInsertPoint(LLVMBasicBlock::Create("entry", f));
    return f;
  }

  void expectSound() {
    for (unsigned s = 0; s < kStreamCount; ++s) EXPECT_EQ("", verifierComplaints(*module()->getModule(s))) << s;
  }

  // The engine address symbol name: its address.
  const void* symbolAddress(const std::string& name) {
    auto found = module()->getGlobals().find(name);
    return found != module()->getGlobals().end() ? found->second.second : reinterpret_cast<const void*>(-1);
  }

  // Runs the normal entry of the compiled action with args on a runner.
  ZavuvivivuValue run(const char* name, std::vector<ZavuvivivuValue> args) {
    ZavuvivivuAction* a = action(name);
    EXPECT_NE(a->llvmEntry, nullptr) << name;
    return native_.run([&](MThread* thread) { return a->llvmEntry(thread, args.data()); });
  }
  // The message and type of the ROZ exception the run raised.
  std::pair<std::string, std::string> raised(const char* name, std::vector<ZavuvivivuValue> args) {
    try {
      run(name, std::move(args));
    } catch (const Escaping& e) {
      EXPECT_NE(nullptr, e.getPayload());
      return {e.what(), e.getType()};
    }
    ADD_FAILURE() << name << " raised nothing";
    return {};
  }

  ZavuvivivuSequence* sequenceOf(std::initializer_list<int64_t> values) {
    ZavuvivivuSequence* s =
        ZavuvivivuSequence::factory(ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::integerType, nullptr),
                                    MThread::getCorrObjConsArgs(native_.instance()), 0, false);
    for (int64_t v : values) sequenceAppendImpl(native_.instance(), s, ZavuvivivuValue::fromInt(v));
    return s;
  }
  static ZavuvivivuValue ref(ZavuvivivuSequence* s) { return ZavuvivivuValue::fromObject(s); }
  static ZavuvivivuValue num(int64_t i) { return ZavuvivivuValue::fromInt(i); }

  zavuvivivu::testsupport::NativeRun native_;
  UnitCompilation unit_;
  ZavuvivivuTypeDependent* calc_ = nullptr;
  std::unique_ptr<LLVMBuilder> builder_;
};

// --- integer division ---

TEST_F(LLVMBuilderValuesTest, DivisionTestsTheDivisorBeforeDividingAndRaisesThroughEngineSymbols) {
  LLVMAction* native = begin("div");
  LLVMValue q = builder_->integerDivision(action("div"), 12, instance(native), param(native, 0), param(native, 1),
                                          LLVMBasicBlock(), LLVMValue());
  for (unsigned s = 0; s < kStreamCount; ++s) {
    // Emission goes on in "normal" (numbered: the prologue's stack check
    // made the first), entered when the divisor is not 0.
    llvm::BasicBlock* here = builder_->GetInsertBlock()[s];
    EXPECT_TRUE(here->getName().starts_with("normal")) << here->getName().str();
    const auto* test = llvm::cast<llvm::BranchInst>(here->getSinglePredecessor()->getTerminator());
    ASSERT_TRUE(test->isConditional());
    EXPECT_EQ(test->getSuccessor(0), here);
    EXPECT_EQ(test->getSuccessor(1)->getName(), "error");
    const auto* nonZero = llvm::cast<llvm::ICmpInst>(test->getCondition());
    EXPECT_EQ(nonZero->getPredicate(), llvm::CmpInst::ICMP_NE);
    EXPECT_EQ(nonZero->getOperand(0), param(native, 1)[s]);
    EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(nonZero->getOperand(1))->isZero());
  }
  builder_->actionReturn(instance(native), q);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    const llvm::Function& f = *native->getActionFunction()[s];
    std::vector<const llvm::CallBase*> inError;
    for (const llvm::CallBase* raise : callSites(f, "throwRuntimeErrorImpl")) {
      if (raise->getParent()->getName() == "error") inError.push_back(raise);
    }
    ASSERT_EQ(inError.size(), 1u);
    EXPECT_TRUE(llvm::isa<llvm::InvokeInst>(inError[0]));
    EXPECT_TRUE(inError[0]->doesNotReturn());
    EXPECT_TRUE(llvm::isa<llvm::UnreachableInst>(
        llvm::cast<llvm::InvokeInst>(inError[0])->getNormalDest()->getTerminator()));
  }
  const std::string text = irText(*native->getActionFunction().normal);
  EXPECT_NE(text.find("sdiv i64"), std::string::npos) << text;
  EXPECT_STREQ(static_cast<const char*>(symbolAddress(".intDivByZero")), "Integer divide by zero");
  EXPECT_STREQ(static_cast<const char*>(symbolAddress(".arithmeticException")), "ArithmeticException");
  EXPECT_EQ(symbolAddress(".ire"), nullptr);
  expectSound();
}

TEST_F(LLVMBuilderValuesTest, ModulusRaisesItsOwnMessage) {
  LLVMAction* native = begin("mod");
  builder_->actionReturn(instance(native),
                         builder_->integerModulus(action("mod"), 3, instance(native), param(native, 0),
                                                  param(native, 1), LLVMBasicBlock(), LLVMValue()));
  EXPECT_NE(irText(*native->getActionFunction().normal).find("srem i64"), std::string::npos);
  EXPECT_STREQ(static_cast<const char*>(symbolAddress(".intModByZero")), "Integer modulus by zero");
  EXPECT_STREQ(static_cast<const char*>(symbolAddress(".arithExcp")), "ArithmeticException");
  expectSound();
}

class NativeDivisionTest : public LLVMBuilderValuesTest {
 protected:
  void SetUp() override {
    LLVMBuilderValuesTest::SetUp();
    for (const char* name : {"div", "mod"}) {
      LLVMAction* native = begin(name);
      const bool divide = name[0] == 'd';
      LLVMValue r = divide ? builder_->integerDivision(action(name), 5, instance(native), param(native, 0),
                                                       param(native, 1), LLVMBasicBlock(), LLVMValue())
                           : builder_->integerModulus(action(name), 5, instance(native), param(native, 0),
                                                      param(native, 1), LLVMBasicBlock(), LLVMValue());
      builder_->actionReturn(instance(native), r);
    }
    // Inside a `try`: the error is caught and the action answers -99.
    LLVMAction* native = begin("guardedDiv");
    LLVMBasicBlock caught = LLVMBasicBlock::Create("catch", native->getActionFunction());
    LLVMValue slot = builder_->CreateAlloca(LLVMTypes::objectref_t, "exception");
    LLVMValue q = builder_->integerDivision(action("guardedDiv"), 6, instance(native), param(native, 0),
                                            param(native, 1), caught, slot);
    builder_->actionReturn(instance(native), q);
    builder_->SetInsertPoint(caught);
    builder_->actionReturn(instance(native), LLVMBuilder::getInt64(-99));
    expectSound();
    module()->build(calc_);
  }
};

struct DivisionCase {
  int64_t dividend;
  int64_t divisor;
  int64_t quotient;
  int64_t remainder;
};

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// The interpreter's results: truncating division, the remainder taking the
// dividend's sign, and a divisor of -1 negating with wrapping.
const DivisionCase kDivisions[] = {
    {-7, 2, -3, -1},   {7, -2, -3, 1},       {7, 2, 3, 1},       {-7, -2, 3, -1},        {0, 5, 0, 0},
    {kMin, -1, kMin, 0}, {kMax, -1, -kMax, 0}, {5, -1, -5, 0},    {kMin, 1, kMin, 0},     {kMin, 2, kMin / 2, 0},
    {kMin, kMax, -1, -1}, {kMax, kMin, 0, kMax}, {1LL << 40, 3, (1LL << 40) / 3, (1LL << 40) % 3},
};

TEST_F(NativeDivisionTest, CompiledDivisionGivesTheInterpretersResultsWithoutTrapping) {
  for (const DivisionCase& c : kDivisions) {
    SCOPED_TRACE(std::to_string(c.dividend) + " by " + std::to_string(c.divisor));
    EXPECT_EQ(run("div", {num(c.dividend), num(c.divisor)}).i, c.quotient);
    EXPECT_EQ(run("mod", {num(c.dividend), num(c.divisor)}).i, c.remainder);
  }
}

TEST_F(NativeDivisionTest, AZeroDivisorRaisesAnArithmeticException) {
  using Raised = std::pair<std::string, std::string>;
  EXPECT_EQ(raised("div", {num(0), num(0)}), (Raised{"Integer divide by zero", "ArithmeticException"}));
  EXPECT_EQ(raised("div", {num(kMin), num(0)}), (Raised{"Integer divide by zero", "ArithmeticException"}));
  EXPECT_EQ(raised("mod", {num(5), num(0)}), (Raised{"Integer modulus by zero", "ArithmeticException"}));
}

TEST_F(NativeDivisionTest, AZeroDivisorInsideATryReachesTheCatchBlock) {
  EXPECT_EQ(run("guardedDiv", {num(5), num(0)}).i, -99);
  EXPECT_EQ(run("guardedDiv", {num(kMin), num(-1)}).i, kMin);
}

}  // namespace
}  // namespace com::veloq
