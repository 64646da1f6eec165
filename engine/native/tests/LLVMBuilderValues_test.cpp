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

#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "native/BaseChildBuilder.h"
#include "native/LLVMAction.h"
#include "native/LLVMBuiltins.h"
#include "native/LLVMModule.h"
#include "native/LLVMTypes.h"
#include "native/Mangler.h"
#include "native/RuntimeSupport.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/NativeRun.h"
#include "testsupport/UnitCompilation.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuEPLException.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "runtime/ZavuvivivuValue.h"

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
    "  action lookup(dictionary<integer, float> d, integer k) returns float { return 0.0; }\n"
    "  action assign(dictionary<integer, float> d, integer k, float v) {}\n"
    "  action insert(dictionary<integer, float> d, integer k, float v) {}\n"
    "  action entries(dictionary<integer, float> d) returns integer { return 0; }\n"
    "  action elements(sequence<integer> s) returns integer { return 0; }\n"
    "  action switchNone(any a) {}\n"
    "  action narrow(any a) returns integer { return 0; }\n"
    "  action callEmpty() returns integer { return 0; }\n"
    "}\n";

// Names come back in the function's layout order, so a test can check where a block stands as well
// as that it exists.
std::vector<std::string> blockNames(const llvm::Function& f) {
  std::vector<std::string> names;
  for (const llvm::BasicBlock& block : f) names.push_back(block.getName().str());
  return names;
}

// The match is exact. LLVM adds a number to a block name already taken in the function, so of
// several blocks created as "normal" only the first is found under that name.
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
      // CallBase covers both plain calls and invokes, so a site is found whether or not it has an
      // unwind destination. Callers that care which it is test for InvokeInst or CallInst
      // themselves.
      const auto* call = llvm::dyn_cast<llvm::CallBase>(&instruction);
      // getCalledFunction() is null for an indirect call, so those are skipped before the name is
      // read.
      if (call != nullptr && call->getCalledFunction() != nullptr && call->getCalledFunction()->getName() == callee) {
        sites.push_back(call);
      }
    }
  }
  return sites;
}

// Base fixture of the suite. SetUp compiles the Calc monitor and points a fresh builder at it; a
// test then calls begin() or startFunction() to open a function, emits with builder_, and inspects
// the IR. The derived Native fixtures go one step further: they build the module in SetUp, after
// which run() and raised() call the compiled entries.
class LLVMBuilderValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag is static, so a value left by an earlier test in the same process would still be in
    // force when Calc is compiled.
    NameStore::makingBuiltins = false;
    zavuvivivu::testsupport::prepareNativeCodeOnce();
    // An empty list of messages means that Calc compiled. The assertion comes first because
    // everything below looks things up in the compiled unit.
    ASSERT_EQ(std::vector<std::string>{}, unit_.compile(kCalc));
    calc_ = dynamic_cast<ZavuvivivuTypeDependent*>(unit_.find("Calc"));
    ASSERT_NE(calc_, nullptr);
    builder_ = std::make_unique<LLVMBuilder>();
    // The builder needs its current object before any action is started, as begin() hands it
    // actions of this same monitor.
    builder_->setCurrentObject(calc_);
  }

  // Looks the action up by its name in kCalc, so a new native form needs a declaration there
  // first.
  ZavuvivivuAction* action(const char* name) { return calc_->getAction(name); }
  LLVMModule* module() { return calc_->getLLVMModule(); }

  // The native form of the action, started at line 7; emission goes on in
  // its body.
  LLVMAction* begin(const char* name) {
    auto* native = new LLVMAction(builder_.get(), action(name));  // owned by the action
    // Starting the action emits its prologue, stack check included, so the insertion point is
    // already past the entry block when a test adds its first operation.
    native->start(builder_.get(), 7);
    return native;
  }
  // The instance and parameter k of the action function.
  static LLVMValue instance(LLVMAction* native) { return native->getActionFunction().args()[0]; }
  // Argument 0 is the instance, so ROZ parameter k is native argument k + 1: for div(a, b),
  // param(native, 1) is args()[2], the divisor.
  static LLVMValue param(LLVMAction* native, unsigned k) { return native->getActionFunction().args()[k + 1]; }

  // A function "f" of type void(instance, parameters...) with emission at
  // the end of its entry block.
  LLVMFunction startFunction(const std::vector<llvm::Type*>& parameters) {
    // The instance comes first here too, so in tests using startFunction args[0] is the instance
    // and the listed parameters begin at args[1].
    std::vector<llvm::Type*> types{LLVMTypes::mthread_ptr_t};
    types.insert(types.end(), parameters.begin(), parameters.end());
    auto* type = llvm::FunctionType::get(LLVMTypes::void_t, types, false);
    LLVMFunction f = LLVMFunction::Create(type, LLVMLinkage::External, "f", module(), true);
    // LLVM's verifier rejects a function that holds a landing pad but has no personality function.
    // Setting one in each stream lets a test emit operations that may unwind without failing
    // expectSound().
    const LLVMValue personality = builder_->getPersonalityFunction();
    for (unsigned s = 0; s < kStreamCount; ++s) f[s]->setPersonalityFn(llvm::cast<llvm::Constant>(personality[s]));
    // No LLVMAction prologue is emitted here, so the body begins in "entry" itself and the test
    // must add its own return.
    builder_->SetInsertPoint(LLVMBasicBlock::Create("entry", f));
    return f;
  }

  // Runs LLVM's verifier over the module of each stream; an empty string means no complaint. Call
  // it once each open block has its terminator, since the verifier rejects a block without one.
  // The stream number is printed on failure.
  void expectSound() {
    for (unsigned s = 0; s < kStreamCount; ++s) EXPECT_EQ("", verifierComplaints(*module()->getModule(s))) << s;
  }

  // The engine address symbol name: its address.
  const void* symbolAddress(const std::string& name) {
    auto found = module()->getGlobals().find(name);
    // An absent symbol gives -1 and not null, because null can be a recorded address. A test
    // expecting nullptr therefore also proves that the symbol was registered.
    return found != module()->getGlobals().end() ? found->second.second : reinterpret_cast<const void*>(-1);
  }

  // Runs the normal (or profiling) entry of the compiled action with args on
  // a runner.
  ZavuvivivuValue run(const char* name, std::vector<ZavuvivivuValue> args, bool profiling = false) {
    // The arguments are held by value, so the array behind args.data() stays alive for the whole
    // call. The entries are filled in by module()->build(), which the Native fixtures call at the
    // end of their SetUp.
    ZavuvivivuAction* a = action(name);
    ZavuvivivuAction::NativeEntry entry = profiling ? a->llvmProfilingEntry : a->llvmEntry;
    EXPECT_NE(entry, nullptr) << name;
    return native_.run([&](MThread* thread) { return entry(thread, args.data()); });
  }
  // The message and type of the ROZ exception the run raised.
  std::pair<std::string, std::string> raised(const char* name, std::vector<ZavuvivivuValue> args) {
    // Only the ROZ exception type is caught here; another C++ exception passes through and fails
    // the test. The message and type are copied into strings before the exception object is
    // destroyed at the end of the handler.
    try {
      run(name, std::move(args));
    } catch (const Escaping& e) {
      EXPECT_NE(nullptr, e.getPayload());
      return {e.what(), e.getType()};
    }
    // When nothing is raised the failure is recorded and two empty strings are returned, so the
    // caller's comparison with a real message fails as well.
    ADD_FAILURE() << name << " raised nothing";
    return {};
  }

  // Fills the sequence through sequenceAppendImpl, the same helper that emitted appends call, so
  // the tests read a ring laid out as compiled code would leave it.
  ZavuvivivuSequence* sequenceOf(std::initializer_list<int64_t> values) {
    ZavuvivivuSequence* s =
        ZavuvivivuSequence::factory(ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::integerType, nullptr),
                                    MThread::getCorrObjConsArgs(native_.instance()), 0, false);
    for (int64_t v : values) sequenceAppendImpl(native_.instance(), s, ZavuvivivuValue::fromInt(v));
    return s;
  }
  static ZavuvivivuValue ref(ZavuvivivuSequence* s) { return ZavuvivivuValue::fromObject(s); }
  static ZavuvivivuValue num(int64_t i) { return ZavuvivivuValue::fromInt(i); }

  // Members are destroyed in reverse order of declaration: the builder goes first, then the
  // compiled unit, and the runner last. Keep the runner at the top so that it outlives the unit
  // whose code ran on it.
  zavuvivivu::testsupport::NativeRun native_;
  UnitCompilation unit_;
  // Plain pointer to the type found in unit_; it is never deleted here and must not be used after
  // unit_ is gone.
  ZavuvivivuTypeDependent* calc_ = nullptr;
  std::unique_ptr<LLVMBuilder> builder_;
};

// --- integer division ---

TEST_F(LLVMBuilderValuesTest, DivisionTestsTheDivisorBeforeDividingAndRaisesThroughEngineSymbols) {
  LLVMAction* native = begin("div");
  // The empty block and empty value at the end stand for the catch block and exception slot of an
  // enclosing `try`. Leaving them empty means that there is no `try`; the guardedDiv action passes
  // real ones.
  LLVMValue q = builder_->integerDivision(action("div"), 12, instance(native), param(native, 0), param(native, 1),
                                          LLVMBasicBlock(), LLVMValue());
  for (unsigned s = 0; s < kStreamCount; ++s) {
    // Emission goes on in "normal" (numbered: the prologue's stack check
    // made the first), entered when the divisor is not 0.
    llvm::BasicBlock* here = builder_->GetInsertBlock()[s];
    EXPECT_TRUE(here->getName().starts_with("normal")) << here->getName().str();
    // getSinglePredecessor() gives null unless exactly one block leads here, so this also shows
    // that the quotient can only be reached through the divisor test.
    const auto* test = llvm::cast<llvm::BranchInst>(here->getSinglePredecessor()->getTerminator());
    ASSERT_TRUE(test->isConditional());
    // Successor 0 of a conditional branch is taken when the condition is true. With the "not equal
    // to 0" test that is the dividing path, and successor 1 is the error path.
    EXPECT_EQ(test->getSuccessor(0), here);
    EXPECT_EQ(test->getSuccessor(1)->getName(), "error");
    const auto* nonZero = llvm::cast<llvm::ICmpInst>(test->getCondition());
    EXPECT_EQ(nonZero->getPredicate(), llvm::CmpInst::ICMP_NE);
    // Parameter 1 is the divisor; comparing the dividend by mistake would let 5 by 0 reach the
    // division.
    EXPECT_EQ(nonZero->getOperand(0), param(native, 1)[s]);
    EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(nonZero->getOperand(1))->isZero());
  }
  // The return is emitted before the rest of the IR is examined, because the block left open by
  // the division needs a terminator for expectSound() to pass.
  builder_->actionReturn(instance(native), q);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    const llvm::Function& f = *native->getActionFunction()[s];
    std::vector<const llvm::CallBase*> inError;
    // The stack check in the prologue raises through the same helper, so counting the calls in the
    // whole function would give more than one. Only those in the "error" block belong to the
    // division.
    for (const llvm::CallBase* raise : callSites(f, "throwRuntimeErrorImpl")) {
      if (raise->getParent()->getName() == "error") inError.push_back(raise);
    }
    ASSERT_EQ(inError.size(), 1u);
    // The raise is an invoke even without a `try`, so an exception leaving the helper goes through
    // a landing pad of this function. An invoke must also name a normal destination; as the helper
    // never returns, that block holds just an unreachable terminator.
    EXPECT_TRUE(llvm::isa<llvm::InvokeInst>(inError[0]));
    EXPECT_TRUE(inError[0]->doesNotReturn());
    EXPECT_TRUE(llvm::isa<llvm::UnreachableInst>(
        llvm::cast<llvm::InvokeInst>(inError[0])->getNormalDest()->getTerminator()));
  }
  const std::string text = irText(*native->getActionFunction().normal);
  EXPECT_NE(text.find("sdiv i64"), std::string::npos) << text;
  EXPECT_STREQ(static_cast<const char*>(symbolAddress(".intDivByZero")), "Integer divide by zero");
  EXPECT_STREQ(static_cast<const char*>(symbolAddress(".arithmeticException")), "ArithmeticException");
  // Null is the recorded address here. symbolAddress() answers -1 for a missing symbol, so this
  // line checks that ".ire" is present and also that it carries no value.
  EXPECT_EQ(symbolAddress(".ire"), nullptr);
  expectSound();
}

// Modulus follows the same pattern as division but registers symbols of its own: the type name
// sits under ".arithExcp" here and under ".arithmeticException" for division, with equal text.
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

// Gives div, mod and guardedDiv native bodies and compiles them, so the tests can call them with
// real operands. The first two have no `try`, so their errors escape to the caller; the third
// catches its own.
class NativeDivisionTest : public LLVMBuilderValuesTest {
 protected:
  void SetUp() override {
    LLVMBuilderValuesTest::SetUp();
    for (const char* name : {"div", "mod"}) {
      LLVMAction* native = begin(name);
      // The first letter picks the operation, "div" or "mod". Another name added to this loop
      // would be built as a modulus unless it begins with d.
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
    // The slot is made before the division is emitted, so its alloca dominates the blocks which
    // the division creates and the catch block too.
    LLVMValue slot = builder_->CreateAlloca(LLVMTypes::objectref_t, "exception");
    LLVMValue q = builder_->integerDivision(action("guardedDiv"), 6, instance(native), param(native, 0),
                                            param(native, 1), caught, slot);
    // Ends the path on which the division succeeded. Emission must then be moved to the catch
    // block by hand, since the builder is still in the division's last block.
    builder_->actionReturn(instance(native), q);
    builder_->SetInsertPoint(caught);
    // None of the quotients expected from guardedDiv is -99, so this answer can only mean that the
    // catch block ran.
    builder_->actionReturn(instance(native), LLVMBuilder::getInt64(-99));
    expectSound();
    // Compiling comes last: all three bodies must be complete and verified before the module is
    // built and the actions' entries can be called.
    module()->build(calc_);
  }
};

// One row of the table: the operands, and the results expected from div and mod. Each row
// satisfies quotient * divisor + remainder == dividend in wrapping 64-bit arithmetic.
struct DivisionCase {
  int64_t dividend;
  int64_t divisor;
  int64_t quotient;
  int64_t remainder;
};

// The smallest integer has no positive counterpart, so negating it wraps back to itself. That
// makes kMin by -1 the one overflowing pair: LLVM leaves a bare sdiv or srem of it undefined, and
// x86 hardware traps on it.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// The interpreter's results: truncating division, the remainder taking the
// dividend's sign, and a divisor of -1 negating with wrapping.
const DivisionCase kDivisions[] = {
    {-7, 2, -3, -1},   {7, -2, -3, 1},       {7, 2, 3, 1},       {-7, -2, 3, -1},        {0, 5, 0, 0},
    {kMin, -1, kMin, 0}, {kMax, -1, -kMax, 0}, {5, -1, -5, 0},    {kMin, 1, kMin, 0},     {kMin, 2, kMin / 2, 0},
    {kMin, kMax, -1, -1}, {kMax, kMin, 0, kMax}, {1LL << 40, 3, (1LL << 40) / 3, (1LL << 40) % 3},
};

// Runs each row through both operations and through both entries, since the normal and profiling
// streams are separate code. For -7 by 2 the quotient is truncated to -3 and the remainder is -7 +
// 6 = -1. For kMin by kMax the quotient is -1 and the remainder kMin + kMax = -1.
TEST_F(NativeDivisionTest, CompiledDivisionGivesTheInterpretersResultsWithoutTrapping) {
  for (const DivisionCase& c : kDivisions) {
    // Names the operands in any failure below, as four assertions share each row.
    SCOPED_TRACE(std::to_string(c.dividend) + " by " + std::to_string(c.divisor));
    EXPECT_EQ(run("div", {num(c.dividend), num(c.divisor)}).i, c.quotient);
    EXPECT_EQ(run("mod", {num(c.dividend), num(c.divisor)}).i, c.remainder);
    EXPECT_EQ(run("div", {num(c.dividend), num(c.divisor)}, true).i, c.quotient) << "profiling";
    EXPECT_EQ(run("mod", {num(c.dividend), num(c.divisor)}, true).i, c.remainder) << "profiling";
  }
}

// The divisor is tested whatever the dividend is, so 0 by 0 and kMin by 0 give the same error as
// an ordinary dividend.
TEST_F(NativeDivisionTest, AZeroDivisorRaisesAnArithmeticException) {
  using Raised = std::pair<std::string, std::string>;
  EXPECT_EQ(raised("div", {num(0), num(0)}), (Raised{"Integer divide by zero", "ArithmeticException"}));
  EXPECT_EQ(raised("div", {num(kMin), num(0)}), (Raised{"Integer divide by zero", "ArithmeticException"}));
  EXPECT_EQ(raised("mod", {num(5), num(0)}), (Raised{"Integer modulus by zero", "ArithmeticException"}));
}

TEST_F(NativeDivisionTest, AZeroDivisorInsideATryReachesTheCatchBlock) {
  // The same zero divisor that escapes from "div" is caught inside the action here, so the run
  // returns normally instead of raising.
  EXPECT_EQ(run("guardedDiv", {num(5), num(0)}).i, -99);
  // The overflowing pair is not an error: it must take the dividing path and wrap to kMin, and not
  // end up in the catch block.
  EXPECT_EQ(run("guardedDiv", {num(kMin), num(-1)}).i, kMin);
}


// --- sequences ---

TEST_F(LLVMBuilderValuesTest, SequenceIndexingChecksTheBoundsUnsignedThenAddressesTheSlotInline) {
  LLVMAction* native = begin("item");
  // The sequence type is taken from the action's own signature, sequence<integer>, so the element
  // type used for addressing agrees with the parameter passed in.
  ZavuvivivuType* type = action("item")->getCallableType()->getParamType(0);
  LLVMValue element = builder_->sequenceLoad(type, param(native, 0), param(native, 1), instance(native),
                                             action("item"), 9, LLVMBasicBlock(), LLVMValue());
  // After the load the builder stands in the "inbounds" block, so what a caller emits next runs
  // only for a valid index.
  EXPECT_EQ(builder_->GetInsertBlock().getName(), "inbounds");
  builder_->actionReturn(instance(native), element);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    const llvm::Function& f = *native->getActionFunction()[s];
    EXPECT_TRUE(hasBlock(f, "outofbounds"));
    // sequenceValidIndexImpl is the helper behind sequenceValidIndex(), the separate loop test.
    // Indexing has to do its own comparison inline.
    EXPECT_EQ(callsOf(f, "sequenceValidIndexImpl"), 0) << "indexing calls no helper";
    const llvm::BasicBlock* inBounds = nullptr;
    for (const llvm::BasicBlock& block : f)
      if (block.getName() == "inbounds") inBounds = &block;
    ASSERT_NE(inBounds, nullptr);
    // The single predecessor shows that the slot can be addressed only after the bounds test.
    const auto* test = llvm::cast<llvm::BranchInst>(inBounds->getSinglePredecessor()->getTerminator());
    const auto* compare = llvm::cast<llvm::ICmpInst>(test->getCondition());
    // Read as unsigned, -1 becomes 2^64 - 1, which is not below the size of any sequence. A signed
    // comparison would need a second test against 0.
    EXPECT_EQ(compare->getPredicate(), llvm::CmpInst::ICMP_ULT) << "one unsigned compare covers negative indexes";
    EXPECT_EQ(compare->getOperand(0), param(native, 1)[s]);
    EXPECT_EQ(test->getSuccessor(0), inBounds);
    EXPECT_EQ(test->getSuccessor(1)->getName(), "outofbounds");
  }
  EXPECT_STREQ(static_cast<const char*>(symbolAddress(".outOfBoundsSeq")),
               "Out of bounds index passed to sequence [] operator");
  EXPECT_STREQ(static_cast<const char*>(symbolAddress(".outOfBoundsExcp")), "IndexOutOfBoundsException");
  expectSound();
}

TEST_F(LLVMBuilderValuesTest, AppendingAndTheLoopTestCallTheirHelpers) {
  // An ordinary function is enough here, because neither operation takes a catch block or an
  // exception slot.
  LLVMFunction f = startFunction({LLVMTypes::objectref_t, LLVMTypes::int64_t});
  std::vector<LLVMValue> args = f.args();
  // The instance is passed along with the sequence and the new element, just as sequenceOf()
  // passes it when calling the helper directly.
  builder_->sequenceAppend(action("item")->getCallableType()->getParamType(0), args[0], args[1], args[2]);
  LLVMValue valid = builder_->sequenceValidIndex(args[1], args[2]);
  builder_->CreateRetVoid();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    EXPECT_EQ(callsOf(*f[s], "sequenceAppendImpl"), 1);
    EXPECT_EQ(valid[s]->getName(), "sequenceValidIndex");
    // The cast to CallInst fails on an invoke, so it also states that the loop test is a plain
    // call. The value's name lacks the "Impl" of the function it calls.
    EXPECT_EQ(llvm::cast<llvm::CallInst>(valid[s])->getCalledFunction()->getName(), "sequenceValidIndexImpl");
  }
  expectSound();
}

// The sequence actions over real sequences: item(s, i), put(s, i, v),
// length(s) and expect(s, n).
class NativeSequenceTest : public LLVMBuilderValuesTest {
 protected:
  void SetUp() override {
    LLVMBuilderValuesTest::SetUp();
    // One type serves both item and put, since both declare their first parameter as
    // sequence<integer>.
    ZavuvivivuType* type = action("item")->getCallableType()->getParamType(0);
    LLVMAction* item = begin("item");
    builder_->actionReturn(instance(item), builder_->sequenceLoad(type, param(item, 0), param(item, 1), instance(item),
                                                                  action("item"), 2, LLVMBasicBlock(), LLVMValue()));
    LLVMAction* put = begin("put");
    // The order of arguments differs from sequenceLoad: the instance comes straight after the
    // type, before the sequence, index and new value. Several of these are LLVMValues, so the
    // compiler does not notice a swap.
    builder_->sequenceStore(type, instance(put), param(put, 0), param(put, 1), param(put, 2), action("put"), 3,
                            LLVMBasicBlock(), LLVMValue());
    // A store yields no value, and the builder is left in the block where emission goes on, so the
    // action still needs its own return.
    builder_->actionReturnVoid(instance(put));
    LLVMAction* length = begin("length");
    builder_->actionReturn(instance(length), builder_->sequenceSize(param(length, 0)));
    LLVMAction* expect = begin("expect");
    builder_->sequenceCheckExpectedSize(param(expect, 0), param(expect, 1), instance(expect), action("expect"), 4,
                                        LLVMBasicBlock(), LLVMValue());
    builder_->actionReturnVoid(instance(expect));
    expectSound();
    // All four bodies are emitted before the single build, because the actions share one module.
    module()->build(calc_);
  }
  int64_t item(ZavuvivivuSequence* s, int64_t i) { return run("item", {ref(s), num(i)}).i; }
  int64_t length(ZavuvivivuSequence* s) { return run("length", {ref(s)}).i; }
  // Hands back what the failed read raised, for comparison with kOutOfBounds. It adds a test
  // failure itself if the read succeeds.
  std::pair<std::string, std::string> outOfBounds(ZavuvivivuSequence* s, int64_t i) { return raised("item", {ref(s), num(i)}); }

  const std::pair<std::string, std::string> kOutOfBounds{"Out of bounds index passed to sequence [] operator",
                                                         "IndexOutOfBoundsException"};
};

// Element i holds 10 + i, so a read of the wrong slot shows up as a wrong value. The refused
// indexes are one below the start, the size itself, one beyond it, and both ends of the integer
// range.
TEST_F(NativeSequenceTest, EveryIndexFromZeroToSizeLessOneIsValidAndNoOther) {
  ZavuvivivuSequence* s = sequenceOf({10, 11, 12});
  EXPECT_EQ(length(s), 3);
  for (int64_t i = 0; i < 3; ++i) EXPECT_EQ(item(s, i), 10 + i);
  for (int64_t bad : {int64_t{-1}, int64_t{3}, int64_t{4}, kMin, kMax}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(outOfBounds(s, bad), kOutOfBounds);
  }
  run("put", {ref(s), num(2), num(99)});
  // Read back through the C++ class and not through item(), so a matching mistake in compiled load
  // and store could not hide.
  EXPECT_EQ((*s)[2].i, 99);
  // The store makes the same bounds check as the load and raises the same message, at -1 and at
  // the size, 3.
  EXPECT_EQ(raised("put", {ref(s), num(-1), num(1)}), kOutOfBounds);
  EXPECT_EQ(raised("put", {ref(s), num(3), num(1)}), kOutOfBounds);
  EXPECT_EQ(s->size(), 3u) << "a refused store changes nothing";
}

// With size 0 the unsigned test "index below size" is false for every index, so 0 is refused just
// as -1 is.
TEST_F(NativeSequenceTest, AnEmptySequenceHasNoValidIndex) {
  ZavuvivivuSequence* s = sequenceOf({});
  EXPECT_EQ(length(s), 0);
  EXPECT_EQ(outOfBounds(s, 0), kOutOfBounds);
  EXPECT_EQ(outOfBounds(s, -1), kOutOfBounds);
}

TEST_F(NativeSequenceTest, ARingThatWrapsPastTheEndOfItsTableIsReadAndWrittenInOrder) {
  // Seven elements, three removed from the front, two appended: 13 to 18 remain, six in all. In a
  // table of 8 slots the head stands at 3, 17 goes to slot 7, 18 goes to slot 0, and the tail ends
  // at 1.
  ZavuvivivuSequence* s = sequenceOf({10, 11, 12, 13, 14, 15, 16});
  for (int k = 0; k < 3; ++k) s->remove(native_.instance(), 0);
  sequenceAppendImpl(native_.instance(), s, num(17));
  sequenceAppendImpl(native_.instance(), s, num(18));
  const ZavuvivivuSequence::Buffer& ring = s->buffer();
  // The rest of the test is meaningful only if the ring really wraps, so this is a fatal check. A
  // change in the table's starting size or growth would stop the test here and not let it pass for
  // the wrong reason.
  ASSERT_GT(ring.head(), ring.tail()) << "the elements wrap around the end of the table";
  // When the tail is below the head, the plain difference is short by one table length, which is
  // mask + 1. With head 3, tail 1 and mask 7 that is 1 - 3 + 7 + 1 = 6.
  EXPECT_EQ(length(s), static_cast<int64_t>(ring.tail() - ring.head() + ring.mask() + 1));
  EXPECT_EQ(length(s), 6);
  // Logical index i must give 13 + i straight across the wrap. Without masking, index 5 in an
  // 8-slot table would address slot 8, just past its end.
  for (int64_t i = 0; i < 6; ++i) EXPECT_EQ(item(s, i), 13 + i) << i;
  EXPECT_EQ(outOfBounds(s, 6), kOutOfBounds);
  run("put", {ref(s), num(5), num(-5)});
  // Looks into the raw table to see that the store landed in the physical slot the mask selects:
  // (3 + 5) & 7 = 0 for a table of 8. The next line reads the same element by its logical index.
  EXPECT_EQ(s->buffer().table()[(ring.head() + 5) & ring.mask()].i, -5);
  EXPECT_EQ((*s)[5].i, -5);
}

TEST_F(NativeSequenceTest, ASequenceOfAnotherSizeThanExpectedRaises) {
  ZavuvivivuSequence* s = sequenceOf({1, 2, 3});
  // The equal size must pass silently; an exception escaping here would fail the test.
  run("expect", {ref(s), num(3)});
  // The message gives the actual size first and the expected one second, so the unequal numbers 3
  // and 2 also catch a swap.
  EXPECT_EQ(raised("expect", {ref(s), num(2)}),
            (std::pair<std::string, std::string>{"Size of sequence 3 is not of expected size 2",
                                                 "IllegalArgumentException"}));
}

// --- the stack check on entry ---

// depth() answers the frame address of its own body, where the prologue's
// stack check compared it with the limit.
class NativeStackCheckTest : public LLVMBuilderValuesTest {
 protected:
  // Gives depth and call their native bodies. depth supplies the exact address needed to place the
  // limit at the boundary, and call provides recursion with no end.
  void SetUp() override {
    LLVMBuilderValuesTest::SetUp();
    LLVMAction* depth = begin("depth");
    LLVMValue frame;
    for (unsigned s = 0; s < kStreamCount; ++s) {
      // The frame address is emitted through each stream's own child builder, because the
      // intrinsic has to be declared in the module of the function that calls it.
      BaseChildBuilder& b = builder_->stream(s);
      llvm::Function* frameAddress = llvm::Intrinsic::getDeclaration(b.GetInsertBlock()->getModule(),
                                                                     llvm::Intrinsic::frameaddress, {LLVMTypes::int8_ptr_t});
      // Level 0 asks for the frame of the running function itself. The pointer is turned into an
      // integer because depth is declared to return one.
      frame[s] = b.CreatePtrToInt(b.CreateCall(frameAddress, {b.getInt32(0)}), LLVMTypes::int64_t);
    }
    builder_->actionReturn(instance(depth), frame);
    // call() calls itself without end, adding one to what it gets back.
    LLVMAction* call = begin("call");
    // The call has no condition in front of it, so no level can return before the next one is
    // entered; only the stack check can stop it.
    LLVMValue inner = builder_->callAction(action("call"), 11, instance(call), action("call"), {}, LLVMBasicBlock(),
                                           LLVMValue());
    builder_->actionReturn(instance(call), builder_->CreateAdd(inner, LLVMBuilder::getInt64(1)));
    expectSound();
    module()->build(calc_);
  }
  // depth() run with the instance's stack limit at limit (the runner's own
  // when null).
  ZavuvivivuValue depthWithLimit(const void* limit) {
    ZavuvivivuAction* a = action("depth");
    return native_.run([&](MThread* thread) {
      // The limit is replaced inside the run, on the thread that the entry receives, so it is in
      // place when the prologue reads it.
      if (limit != nullptr) thread->getLLVMData()->stackLimit = limit;
      // No argument array is needed, as depth takes no parameters.
      return a->llvmEntry(thread, nullptr);
    });
  }
};

// The first run measures the frame and the later ones place the limit around it. The prologue
// raises when the frame is at or below the limit: with the limit at frame - 1 the test is false
// and the action answers, with the limit equal to the frame it is true and the action raises.
TEST_F(NativeStackCheckTest, AFrameAtTheLimitOverflowsAndOneByteAboveDoesNot) {
  const auto frame = static_cast<uintptr_t>(depthWithLimit(nullptr).i);
  ASSERT_NE(frame, 0u);
  // The boundary check depends on each run entering at the same depth, which the equality
  // confirms. If the frame moved between runs, the limits chosen from it would mean nothing.
  EXPECT_EQ(static_cast<uintptr_t>(depthWithLimit(reinterpret_cast<const void*>(frame - 1)).i), frame)
      << "the same entry path has the same frame";
  try {
    depthWithLimit(reinterpret_cast<const void*>(frame));
    ADD_FAILURE() << "no overflow at the limit";
  } catch (const Escaping& e) {
    EXPECT_STREQ(e.what(), "Stack overflow");
    EXPECT_STREQ(e.getType(), "StackOverflowException");
  }
}

TEST_F(NativeStackCheckTest, UnboundedRecursionRaisesAStackOverflowBeforeTheGuardPage) {
  try {
    // Each level runs the prologue again and its frame lies lower than its caller's, so after
    // enough levels one reaches the limit and raises. The exception then unwinds through all the
    // compiled frames to the handler below.
    run("call", {});
    ADD_FAILURE() << "the recursion ended";
  } catch (const Escaping& e) {
    EXPECT_STREQ(e.what(), "Stack overflow");
    EXPECT_STREQ(e.getType(), "StackOverflowException");
  }
  // The runner and its stack are usable afterwards.
  EXPECT_NE(depthWithLimit(nullptr).i, 0);
}

TEST_F(LLVMBuilderValuesTest, TheStackCheckComparesTheFrameWithTheInstancesLimitBeforeTheProfilerEntry) {
  LLVMAction* native = begin("call");
  // The body is just a return, so apart from the return what is examined below comes from the
  // prologue that begin() emitted.
  builder_->actionReturn(instance(native), LLVMBuilder::getInt64(0));
  for (unsigned s = 0; s < kStreamCount; ++s) {
    const llvm::Function& f = *native->getActionFunction()[s];
    const std::vector<std::string> names = blockNames(f);
    ASSERT_GE(names.size(), 3u);
    // The first three blocks are checked by position, as blockNames() keeps layout order. The ">=
    // 3" assertion above makes these accesses valid.
    EXPECT_EQ(names[0], "entry");
    EXPECT_EQ(names[1], "stackOverflow");
    EXPECT_EQ(names[2], "noStackOverflow");
    // The entry block's own terminator is the overflow branch, so nothing that belongs to the body
    // can come before the check.
    const auto* test = llvm::cast<llvm::BranchInst>(f.getEntryBlock().getTerminator());
    const auto* compare = llvm::cast<llvm::ICmpInst>(test->getCondition());
    // Addresses are compared as unsigned, and equality counts as overflow. The true side,
    // successor 0, is therefore the raising block.
    EXPECT_EQ(compare->getPredicate(), llvm::CmpInst::ICMP_ULE);
    EXPECT_EQ(llvm::cast<llvm::CallInst>(compare->getOperand(0))->getCalledFunction()->getIntrinsicID(),
              llvm::Intrinsic::frameaddress);
    EXPECT_EQ(test->getSuccessor(0)->getName(), "stackOverflow");
    auto raises = callSites(f, "throwRuntimeErrorImpl");
    // The body contains nothing else that raises, so the one call found in the whole function is
    // the stack check's.
    ASSERT_EQ(raises.size(), 1u);
    // No catch clause: the overflow leaves the action being entered.
    const auto* pad = llvm::cast<llvm::InvokeInst>(raises[0])->getLandingPadInst();
    EXPECT_EQ(pad->getNumClauses(), 1u);
  }
  // The profiler is entered in "noStackOverflow", in the profiling stream only.
  EXPECT_EQ(callSites(*native->getActionFunction().profiling, "addActionToProfilerImpl")[0]->getParent()->getName(),
            "noStackOverflow");
  EXPECT_EQ(callsOf(*native->getActionFunction().normal, "addActionToProfilerImpl"), 0);
  EXPECT_STREQ(static_cast<const char*>(symbolAddress(".stackOverflow")), "Stack overflow");
  EXPECT_STREQ(static_cast<const char*>(symbolAddress(".stackOverflowExcp")), "StackOverflowException");
  expectSound();
}

// --- returns ---

TEST_F(LLVMBuilderValuesTest, OnlyTheProfilingStreamLeavesTheProfilerBeforeReturning) {
  LLVMAction* native = begin("call");
  // actionReturn() hands back the return instruction of each stream, which lets the test look at
  // the instruction just in front of it.
  LLVMValue returned = builder_->actionReturn(instance(native), LLVMBuilder::getInt64(4));
  for (unsigned s = 0; s < kStreamCount; ++s) {
    const auto* ret = llvm::cast<llvm::ReturnInst>(returned[s]);
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(ret->getReturnValue())->getSExtValue(), 4);
    const llvm::Instruction* before = ret->getPrevNode();
    // The null-tolerant cast is needed because the return may be the first instruction of its
    // block and then has no predecessor.
    const auto* call = llvm::dyn_cast_or_null<llvm::CallInst>(before);
    const bool leaves = call != nullptr && call->getCalledFunction()->getName() == "removeActionFromProfilerImpl";
    // The comparison works both ways: the profiling stream must have the removal directly before
    // the return, and the normal stream must not have it there.
    EXPECT_EQ(leaves, s == kProfilingStream) << s;
  }
  // The form without a value is checked in a plain function, so its single removal call can only
  // come from actionReturnVoid().
  LLVMFunction f = startFunction({});
  LLVMValue plain = builder_->actionReturnVoid(f.args()[0]);
  EXPECT_EQ(callsOf(*f.normal, "removeActionFromProfilerImpl"), 0);
  EXPECT_EQ(callsOf(*f.profiling, "removeActionFromProfilerImpl"), 1);
  // LLVM reports a null return value for "ret void".
  EXPECT_EQ(llvm::cast<llvm::ReturnInst>(plain.normal)->getReturnValue(), nullptr);
  expectSound();
}

// --- action values ---

TEST_F(LLVMBuilderValuesTest, ADynamicCallWithoutArgumentsPassesSlotOneOfAOneSlotArray) {
  LLVMAction* native = begin("call");
  ZavuvivivuType* type = action("call")->getCallableType();
  // A null pointer constant belongs to the LLVM context and not to a module, so the same one can
  // serve in both streams. The code is only emitted here; NativeHelperErrorTest runs a call
  // through a null action value.
  LLVMValue callable = LLVMValue::both(llvm::ConstantPointerNull::get(llvm::PointerType::getUnqual(LLVMModule::globalContext())));
  LLVMValue result = builder_->dynamicCall(action("call"), 8, instance(native), type, callable, {}, LLVMBasicBlock(),
                                           LLVMValue());
  builder_->actionReturn(instance(native), result);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    const auto* array = llvm::cast<llvm::AllocaInst>(native->getTmpCVArray()[s]);
    // Slot 0 is kept apart from the arguments, so n arguments need n + 1 slots: none gives an
    // array of 1, and two give 3 in the next test.
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(array->getArraySize())->getZExtValue(), 1u);
    auto calls = callSites(*native->getActionFunction()[s], "dynamicCallImpl");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(llvm::isa<llvm::InvokeInst>(calls[0]));
    const auto* slot = llvm::cast<llvm::GetElementPtrInst>(calls[0]->getArgOperand(2));
    EXPECT_EQ(slot->getPointerOperand(), array);
    // Operand 0 of the address computation is the array and operand 1 the index. With no
    // arguments, slot 1 is one past the end of the array: an address that may be formed but not
    // read.
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(slot->getOperand(1))->getZExtValue(), 1u);
  }
  expectSound();
}

TEST_F(LLVMBuilderValuesTest, ADynamicCallStoresEachArgumentAsASlotAfterTheFreeOne) {
  LLVMAction* native = begin("div");
  ZavuvivivuType* type = action("div")->getCallableType();
  LLVMValue callable = LLVMValue::both(llvm::ConstantPointerNull::get(llvm::PointerType::getUnqual(LLVMModule::globalContext())));
  LLVMValue result = builder_->dynamicCall(action("div"), 8, instance(native), type, callable,
                                           {param(native, 0), param(native, 1)}, LLVMBasicBlock(), LLVMValue());
  builder_->actionReturn(instance(native), result);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    const auto* array = llvm::cast<llvm::AllocaInst>(native->getTmpCVArray()[s]);
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(array->getArraySize())->getZExtValue(), 3u);
    // Collects the slot indexes in program order, so the final comparison checks the number of
    // stores and their order as well as their places.
    std::vector<uint64_t> storedAt;
    for (const llvm::BasicBlock& block : *native->getActionFunction()[s]) {
      for (const llvm::Instruction& instruction : block) {
        const auto* store = llvm::dyn_cast<llvm::StoreInst>(&instruction);
        if (store == nullptr) continue;
        const auto* slot = llvm::dyn_cast<llvm::GetElementPtrInst>(store->getPointerOperand());
        // Other stores in the function are passed over; only those addressed from the argument
        // array count.
        if (slot != nullptr && slot->getPointerOperand() == array) {
          storedAt.push_back(llvm::cast<llvm::ConstantInt>(slot->getOperand(1))->getZExtValue());
          // The index was pushed just above, so size() - 1 is the position of this store: the
          // first must carry parameter 0 and the second parameter 1.
          EXPECT_EQ(store->getValueOperand(), param(native, storedAt.size() - 1)[s]);
        }
      }
    }
    EXPECT_EQ(storedAt, (std::vector<uint64_t>{1, 2}));
  }
  expectSound();
}

TEST_F(LLVMBuilderValuesTest, ClosuresAndDefaultValuesArePlainCallsOverEngineSymbols) {
  LLVMFunction f = startFunction({LLVMTypes::int64_t});
  std::vector<LLVMValue> args = f.args();
  zavuvivivu::ZavuvivivuAction* div = action("div");
  // Two closures over the same action: one binds an integer and the other binds nothing, shown by
  // an empty LLVMValue.
  LLVMValue closure = builder_->createClosure(args[0], div->getCallableType(), div, args[1]);
  LLVMValue unbound = builder_->createClosure(args[0], div->getCallableType(), div, LLVMValue());
  LLVMValue made = builder_->defaultConstructor(args[0], ZavuvivivuType::integerType);
  builder_->CreateRetVoid();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    // The cast to CallInst would fail on an invoke, so it also checks that making a closure needs
    // no landing pad.
    const auto* call = llvm::cast<llvm::CallInst>(closure[s]);
    EXPECT_EQ(call->getCalledFunction()->getName(), "createClosureImpl");
    EXPECT_EQ(call->getArgOperand(3), args[1][s]) << "an integer bound value is its own slot";
    // With nothing bound, the fourth argument is the constant 0, so the helper takes the same
    // number of arguments in both forms.
    EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(llvm::cast<llvm::CallInst>(unbound[s])->getArgOperand(3))->isZero());
    EXPECT_EQ(made[s]->getName(), "defaultConstructed");
    EXPECT_EQ(llvm::cast<llvm::CallInst>(made[s])->getCalledFunction()->getName(), "defConsImpl");
  }
  // The symbol's name is mangled from the full name of the type, and its address must be the very
  // type object of this process, not a copy.
  EXPECT_EQ(symbolAddress(Mangler::mangle(".epl.type." + div->getCallableType()->getFullName(), 0, true)),
            div->getCallableType());
  expectSound();
}

// --- strings, decimals and maths ---

using BinaryEmitter = LLVMValue (LLVMBuilder::*)(const LLVMValue&, const LLVMValue&);

// One row for a two-operand helper. The operation's name does triple duty: with "Impl" it is the
// helper, with "Result" the emitted value, and alone the name of the test case.
struct HelperCase {
  const char* operation;
  // Pointer to the builder method under test, which lets one test body serve all the operations.
  BinaryEmitter emit;
  bool decimal;  // operands are decimals, else strings
};

// Joins the compiled Calc fixture with a table row, so SetUp runs afresh for every operation and
// no helper declared by one case is seen by another.
class HelperFamilyTest : public LLVMBuilderValuesTest, public ::testing::WithParamInterface<HelperCase> {};

// Each operation is one plain call of its helper, left operand first, named
// after the operation.
TEST_P(HelperFamilyTest, IsAPlainNamedCallOfItsHelper) {
  const HelperCase& c = GetParam();
  llvm::Type* operand = c.decimal ? LLVMTypes::decimal_t : LLVMTypes::objectref_t;
  LLVMFunction f = startFunction({operand, operand});
  std::vector<LLVMValue> args = f.args();
  // The raw pointer is taken because std::unique_ptr has no ->* operator. The operands are args[1]
  // and args[2], since args[0] is the instance.
  LLVMValue result = (builder_.get()->*c.emit)(args[1], args[2]);
  builder_->CreateRetVoid();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    // A dyn_cast followed by an assertion gives a readable failure if the operation became an
    // invoke, where a plain cast would stop the program.
    const auto* call = llvm::dyn_cast<llvm::CallInst>(result[s]);
    ASSERT_NE(call, nullptr) << "no invoke: the helpers raise nothing";
    EXPECT_EQ(call->getCalledFunction()->getName(), std::string(c.operation) + "Impl");
    EXPECT_EQ(call->getName(), std::string(c.operation) + "Result");
    // Exactly two arguments: these helpers do not receive the instance, unlike stringCat, which is
    // tested separately.
    ASSERT_EQ(call->arg_size(), 2u);
    // The order matters for subtraction, division and the ordered comparisons, where swapped
    // operands would still give valid IR.
    EXPECT_EQ(call->getArgOperand(0), args[1][s]);
    EXPECT_EQ(call->getArgOperand(1), args[2][s]);
  }
  expectSound();
}

// The generator at the end names each case after its operation, so these names must be unique and
// hold only letters, digits and underscores. A row whose decimal flag is wrong would give the
// helper operands of the wrong type.
INSTANTIATE_TEST_SUITE_P(
    StringsAndDecimals, HelperFamilyTest,
    ::testing::Values(HelperCase{"stringEqual", &LLVMBuilder::stringEqual, false},
                      HelperCase{"stringNotEqual", &LLVMBuilder::stringNotEqual, false},
                      HelperCase{"stringLessThan", &LLVMBuilder::stringLessThan, false},
                      HelperCase{"stringLessThanEqual", &LLVMBuilder::stringLessThanEqual, false},
                      HelperCase{"stringGreaterThan", &LLVMBuilder::stringGreaterThan, false},
                      HelperCase{"stringGreaterThanEqual", &LLVMBuilder::stringGreaterThanEqual, false},
                      HelperCase{"decimalAddition", &LLVMBuilder::decimalAddition, true},
                      HelperCase{"decimalSubtraction", &LLVMBuilder::decimalSubtraction, true},
                      HelperCase{"decimalMultiplication", &LLVMBuilder::decimalMultiplication, true},
                      HelperCase{"decimalDivision", &LLVMBuilder::decimalDivision, true},
                      HelperCase{"decimalEqual", &LLVMBuilder::decimalEqual, true},
                      HelperCase{"decimalNotEqual", &LLVMBuilder::decimalNotEqual, true},
                      HelperCase{"decimalLessThan", &LLVMBuilder::decimalLessThan, true},
                      HelperCase{"decimalLessThanEqual", &LLVMBuilder::decimalLessThanEqual, true},
                      HelperCase{"decimalGreaterThan", &LLVMBuilder::decimalGreaterThan, true},
                      HelperCase{"decimalGreaterThanEqual", &LLVMBuilder::decimalGreaterThanEqual, true}),
    [](const ::testing::TestParamInfo<HelperCase>& info) { return std::string(info.param.operation); });

// Covers the two operations that do not fit the table: concatenation takes the instance as a third
// argument, in front of the strings, and negation has a single operand.
TEST_F(LLVMBuilderValuesTest, ConcatenationPassesTheInstanceAndNegationItsOneOperand) {
  LLVMFunction f = startFunction({LLVMTypes::objectref_t, LLVMTypes::objectref_t, LLVMTypes::decimal_t});
  std::vector<LLVMValue> args = f.args();
  LLVMValue cat = builder_->stringCat(args[0], args[1], args[2]);
  LLVMValue negated = builder_->decimalNegation(args[3]);
  builder_->CreateRetVoid();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    const auto* call = llvm::cast<llvm::CallInst>(cat[s]);
    EXPECT_EQ(call->getCalledFunction()->getName(), "stringCatImpl");
    EXPECT_EQ(call->getName(), "stringCatResult");
    EXPECT_EQ(call->getArgOperand(0), args[0][s]);
    EXPECT_EQ(call->getArgOperand(2), args[2][s]);
    EXPECT_EQ(llvm::cast<llvm::CallInst>(negated[s])->getCalledFunction()->getName(), "decimalNegationImpl");
    EXPECT_EQ(negated[s]->getName(), "decimalNegationResult");
  }
  expectSound();
}

using UnaryEmitter = LLVMValue (LLVMBuilder::*)(const LLVMValue&);

// One row for a one-operand maths function. The callee is written out because, unlike the helpers
// above, it cannot be formed from the operation's name: "ln" calls a routine whose name ends in
// "log".
struct MathsCase {
  const char* operation;
  UnaryEmitter emit;
  const char* callee;
};

// The counterpart of HelperFamilyTest for functions from float to float.
class MathsFamilyTest : public LLVMBuilderValuesTest, public ::testing::WithParamInterface<MathsCase> {};

TEST_P(MathsFamilyTest, CallsItsIntrinsicOrMathsRoutine) {
  const MathsCase& c = GetParam();
  LLVMFunction f = startFunction({LLVMTypes::float64_t});
  std::vector<LLVMValue> args = f.args();
  LLVMValue result = (builder_.get()->*c.emit)(args[1]);
  builder_->CreateRetVoid();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    // Intrinsics and library routines both have to be plain calls, with the operand and result in
    // native float form and not in slots.
    const auto* call = llvm::cast<llvm::CallInst>(result[s]);
    EXPECT_EQ(call->getCalledFunction()->getName(), c.callee);
    EXPECT_EQ(call->getArgOperand(0), args[1][s]);
    EXPECT_EQ(call->getType(), LLVMTypes::float64_t);
  }
  expectSound();
}

// sqrt and fabs map to LLVM intrinsics, whose ".f64" suffix gives the operand type; the others
// call named routines in the module.
INSTANTIATE_TEST_SUITE_P(Maths, MathsFamilyTest,
                         ::testing::Values(MathsCase{"sqrt", &LLVMBuilder::sqrt, "llvm.sqrt.f64"},
                                           MathsCase{"fabs", &LLVMBuilder::fabs, "llvm.fabs.f64"},
                                           MathsCase{"exp", &LLVMBuilder::exp, ".clang.__ieee754_exp"},
                                           MathsCase{"ln", &LLVMBuilder::ln, ".clang.__ieee754_log"},
                                           MathsCase{"log10", &LLVMBuilder::log10, ".clang.__ieee754_log10"},
                                           MathsCase{"sin", &LLVMBuilder::sin, ".clang.__fd_sin"},
                                           MathsCase{"cos", &LLVMBuilder::cos, ".clang.__fd_cos"},
                                           MathsCase{"tan", &LLVMBuilder::tan, ".clang.__fd_tan"},
                                           MathsCase{"asin", &LLVMBuilder::asin, ".clang.__ieee754_asin"},
                                           MathsCase{"acos", &LLVMBuilder::acos, ".clang.__ieee754_acos"},
                                           MathsCase{"atan", &LLVMBuilder::atan, ".clang.__fd_atan"}),
                         [](const ::testing::TestParamInfo<MathsCase>& info) {
                           return std::string(info.param.operation);
                         });

TEST_F(LLVMBuilderValuesTest, Atan2TakesYFirstAndIntegersBecomeFloatsBySignedConversion) {
  LLVMFunction f = startFunction({LLVMTypes::float64_t, LLVMTypes::float64_t, LLVMTypes::int64_t});
  std::vector<LLVMValue> args = f.args();
  LLVMValue angle = builder_->atan2(args[1], args[2]);
  LLVMValue converted = builder_->intToFloat(args[3]);
  // Comparing bits differs from comparing floats in two cases: a NaN equals another with the same
  // bits, and 0.0 does not equal -0.0. That is why an integer comparison is expected below.
  LLVMValue same = builder_->floatBitEquals(args[1], args[2]);
  builder_->CreateRetVoid();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    const auto* call = llvm::cast<llvm::CallInst>(angle[s]);
    EXPECT_EQ(call->getCalledFunction()->getName(), ".clang.__ieee754_atan2");
    EXPECT_EQ(call->getArgOperand(0), args[1][s]);
    EXPECT_EQ(call->getArgOperand(1), args[2][s]);
    // The conversion must be the signed one, or -1 would become about 1.8e19 instead of -1.0.
    EXPECT_TRUE(llvm::isa<llvm::SIToFPInst>(converted[s]));
    const auto* compare = llvm::cast<llvm::ICmpInst>(same[s]);
    EXPECT_EQ(compare->getPredicate(), llvm::CmpInst::ICMP_EQ) << "bits compared, not values";
  }
  expectSound();
}

// --- casts, `any` and optional values, dictionaries, fields ---

TEST_F(LLVMBuilderValuesTest, CastsAndTypeTestsCallTheirHelpersWithTheTypesSymbol) {
  LLVMAction* native = begin("call");
  // A null constant stands in for the `any` operand. It is enough because this test looks only at
  // the emitted IR and runs nothing.
  LLVMValue any = LLVMValue::both(llvm::ConstantPointerNull::get(llvm::PointerType::getUnqual(LLVMModule::globalContext())));
  ZavuvivivuType* integer = ZavuvivivuType::integerType;
  // Of these operations castCheck alone is given a line and a catch block, as it can raise.
  // castOpt, isType and checkEmpty report through the value they return.
  LLVMValue checked = builder_->castCheck(integer, any, instance(native), action("call"), 4, LLVMBasicBlock(), LLVMValue());
  LLVMValue optional = builder_->castOpt(integer, any, instance(native));
  LLVMValue is = builder_->isType(integer, any);
  LLVMValue present = builder_->checkEmpty(any);
  LLVMValue unpacked = builder_->unpackValue(ZavuvivivuType::floatType, any);
  builder_->actionReturn(instance(native), LLVMBuilder::getInt64(0));
  EXPECT_EQ(checked.normal, any.normal) << "a checked cast goes on with the value itself";
  for (unsigned s = 0; s < kStreamCount; ++s) {
    const llvm::Function& f = *native->getActionFunction()[s];
    auto checks = callSites(f, "castCheckImpl");
    ASSERT_EQ(checks.size(), 1u);
    // A failed checked cast raises, so the call needs an unwind path; castOpt below is expected to
    // be a plain call.
    EXPECT_TRUE(llvm::isa<llvm::InvokeInst>(checks[0]));
    EXPECT_EQ(optional[s]->getName(), "castOptBuiltin");
    EXPECT_EQ(is[s]->getName(), "isTypeBuiltin");
    EXPECT_EQ(present[s]->getName(), "checkEmptyBuiltin");
    EXPECT_EQ(callSites(f, "unpackValueImpl")[0]->getName(), "unpackValueBuiltin");
    // The helper's answer is the raw slot, checked by name on the line above, and the value handed
    // to the caller is that slot reinterpreted. A numeric conversion here would change the float.
    EXPECT_TRUE(llvm::isa<llvm::BitCastInst>(unpacked[s])) << "a float comes out of its slot by its bits";
    EXPECT_TRUE(llvm::isa<llvm::CallInst>(callSites(f, "castOptImpl")[0]));
  }
  EXPECT_EQ(symbolAddress(Mangler::mangle(".epl.type." + integer->getFullName(), 0, true)), integer);
  expectSound();
}

TEST_F(LLVMBuilderValuesTest, AnUnmatchedSwitchRaisesAndEndsItsBlock) {
  LLVMAction* native = begin("call");
  LLVMValue any = LLVMValue::both(llvm::ConstantPointerNull::get(llvm::PointerType::getUnqual(LLVMModule::globalContext())));
  // No return follows: the raise is the end of the path, and a second terminator in the same block
  // would be invalid IR.
  builder_->unmatchedSwitchAny(instance(native), any, action("call"), 5, LLVMBasicBlock(), LLVMValue());
  EXPECT_TRUE(builder_->isInsertBlockTerminated());
  for (unsigned s = 0; s < kStreamCount; ++s) {
    auto raises = callSites(*native->getActionFunction()[s], "unmatchedSwitchAnyImpl");
    ASSERT_EQ(raises.size(), 1u);
    EXPECT_TRUE(raises[0]->doesNotReturn());
  }
  expectSound();
}

TEST_F(LLVMBuilderValuesTest, DictionaryAccessInvokesItsHelpersWithSlotFormKeysAndValues) {
  LLVMAction* native = begin("call");
  // A float key and a boolean value are chosen because neither is already a slot in its native
  // form, so both have to be converted on the way in and the value again on the way out.
  ZavuvivivuType* type = zavuvivivu::ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::floatType,
                                                                                 ZavuvivivuType::boolType, nullptr);
  LLVMValue dictionary =
      LLVMValue::both(llvm::ConstantPointerNull::get(llvm::PointerType::getUnqual(LLVMModule::globalContext())));
  LLVMValue key = LLVMBuilder::getFloat64(1.5);
  LLVMValue loaded = builder_->dictionaryLoad(type, dictionary, key, instance(native), action("call"), 6,
                                              LLVMBasicBlock(), LLVMValue());
  // As with sequences, the store methods take the instance straight after the type, while
  // dictionaryLoad takes it after the key.
  builder_->dictionaryStore(type, instance(native), dictionary, key, loaded, action("call"), 6, LLVMBasicBlock(),
                            LLVMValue());
  builder_->dictionaryStoreCheckDupKey(type, instance(native), dictionary, key, LLVMBuilder::getInt1(true),
                                       action("call"), 6, LLVMBasicBlock(), LLVMValue());
  LLVMValue size = builder_->dictionarySize(dictionary);
  builder_->actionReturn(instance(native), size);
  EXPECT_EQ(loaded.getType(), LLVMTypes::bool_t) << "the value comes out in its native form";
  for (unsigned s = 0; s < kStreamCount; ++s) {
    const llvm::Function& f = *native->getActionFunction()[s];
    for (const char* helper : {"dictionaryLoadImpl", "dictionaryStoreImpl", "dictionaryStoreCheckDupKeyImpl"}) {
      auto sites = callSites(f, helper);
      ASSERT_EQ(sites.size(), 1u) << helper;
      EXPECT_TRUE(llvm::isa<llvm::InvokeInst>(sites[0])) << helper;
      // Whatever order the builder methods use, each helper receives the instance as its first
      // argument and the key as its third.
      EXPECT_EQ(sites[0]->getArgOperand(0), instance(native)[s]) << helper;
      EXPECT_EQ(sites[0]->getArgOperand(2)->getType(), LLVMTypes::cvalue_t) << "the float key as its bits";
    }
    // The size is read from the dictionary in place, with no helper call and so with nothing that
    // could raise.
    EXPECT_TRUE(llvm::isa<llvm::LoadInst>(size[s]));
  }
  expectSound();
}

// The built-in methods with an inline native form emit it through the
// builder's operations.
TEST_F(LLVMBuilderValuesTest, BuiltInMethodsWithANativeFormEmitTheBuildersOperations) {
  // One parameter list serves all the methods below: args[1] and args[2] are floats, args[3] is
  // the integer, and args[4] is the sequence or dictionary.
  LLVMFunction f = startFunction({LLVMTypes::float64_t, LLVMTypes::float64_t, LLVMTypes::int64_t, LLVMTypes::objectref_t});
  std::vector<LLVMValue> args = f.args();
  auto method = [](ZavuvivivuType* owner, const char* name) {
    // A missing routine, or one of another kind, gives null. That is reported by name and the null
    // is returned, so each caller below must test it before use.
    auto* m = dynamic_cast<zavuvivivu::ZavuvivivuMethod*>(owner->getRoutine(name));
    EXPECT_NE(m, nullptr) << name;
    EXPECT_TRUE(m != nullptr && m->canGenerateLLVMIR()) << name;
    return m;
  };
  // Pairs the ROZ method's name with the function its native form must call. The two differ in
  // places: "abs" calls the fabs intrinsic.
  const std::pair<const char*, const char*> floats[] = {
      {"exp", ".clang.__ieee754_exp"}, {"abs", "llvm.fabs.f64"},        {"ln", ".clang.__ieee754_log"},
      {"log10", ".clang.__ieee754_log10"}, {"sqrt", "llvm.sqrt.f64"},   {"sin", ".clang.__fd_sin"},
      {"cos", ".clang.__fd_cos"},        {"asin", ".clang.__ieee754_asin"}, {"acos", ".clang.__ieee754_acos"},
      {"tan", ".clang.__fd_tan"},        {"atan", ".clang.__fd_atan"},     {"atan2", ".clang.__ieee754_atan2"}};
  for (const auto& [name, callee] : floats) {
    zavuvivivu::ZavuvivivuMethod* m = method(ZavuvivivuType::floatType, name);
    if (m == nullptr) continue;
    // Both floats are passed every time so that one loop fits all; of the methods listed only
    // atan2 has two operands.
    LLVMValue result = builder_->generateLLVMIR(m, {args[1], args[2]});
    for (unsigned s = 0; s < kStreamCount; ++s) {
      EXPECT_EQ(llvm::cast<llvm::CallInst>(result[s])->getCalledFunction()->getName(), callee) << name;
    }
  }
  if (auto* m = method(ZavuvivivuType::floatType, "bitEquals")) {
    EXPECT_TRUE(llvm::isa<llvm::ICmpInst>(builder_->generateLLVMIR(m, {args[1], args[2]}).normal));
  }
  if (auto* m = method(ZavuvivivuType::integerType, "toFloat")) {
    EXPECT_TRUE(llvm::isa<llvm::SIToFPInst>(builder_->generateLLVMIR(m, {args[3]}).normal));
  }
  if (auto* m = method(action("item")->getCallableType()->getParamType(0), "size")) {
    // Only the value's name is checked here; NativeDictionaryTest runs this same form over a real
    // sequence.
    EXPECT_EQ(builder_->generateLLVMIR(m, {args[4]}).normal->getName(), "size");
  }
  ZavuvivivuType* dictionary = zavuvivivu::ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::integerType,
                                                                                       ZavuvivivuType::integerType, nullptr);
  if (auto* m = method(dictionary, "size")) {
    EXPECT_TRUE(llvm::isa<llvm::LoadInst>(builder_->generateLLVMIR(m, {args[4]}).normal));
  }
  // The results are never used, but the calls stay in the function and are still verified.
  builder_->CreateRetVoid();
  expectSound();
}


// Dictionary access and the built-in size methods over real objects.
class NativeDictionaryTest : public LLVMBuilderValuesTest {
 protected:
  // Builds lookup, assign and insert from the three dictionary operations, and entries and
  // elements from the size methods, then compiles them together. None has a `try`, so their errors
  // reach the test.
  void SetUp() override {
    LLVMBuilderValuesTest::SetUp();
    // All three dictionary actions declare the same dictionary<integer, float>, so the type of the
    // first one's parameter serves for them all and for the object made in the test.
    type_ = action("lookup")->getCallableType()->getParamType(0);
    LLVMAction* lookup = begin("lookup");
    builder_->actionReturn(instance(lookup), builder_->dictionaryLoad(type_, param(lookup, 0), param(lookup, 1),
                                                                      instance(lookup), action("lookup"), 2,
                                                                      LLVMBasicBlock(), LLVMValue()));
    LLVMAction* assign = begin("assign");
    builder_->dictionaryStore(type_, instance(assign), param(assign, 0), param(assign, 1), param(assign, 2),
                              action("assign"), 3, LLVMBasicBlock(), LLVMValue());
    builder_->actionReturnVoid(instance(assign));
    LLVMAction* insert = begin("insert");
    builder_->dictionaryStoreCheckDupKey(type_, instance(insert), param(insert, 0), param(insert, 1), param(insert, 2),
                                         action("insert"), 4, LLVMBasicBlock(), LLVMValue());
    builder_->actionReturnVoid(instance(insert));
    // The size methods' own inline forms.
    for (const char* name : {"entries", "elements"}) {
      LLVMAction* native = begin(name);
      // The owner differs from one pass to the next, a dictionary for entries and a sequence for
      // elements, so "size" has to be looked up on each parameter's own type.
      ZavuvivivuType* owner = action(name)->getCallableType()->getParamType(0);
      auto* size = dynamic_cast<zavuvivivu::ZavuvivivuMethod*>(owner->getRoutine("size"));
      ASSERT_NE(size, nullptr);
      builder_->actionReturn(instance(native), builder_->generateLLVMIR(size, {param(native, 0)}));
    }
    expectSound();
    module()->build(calc_);
  }
  ZavuvivivuType* type_ = nullptr;
};

TEST_F(NativeDictionaryTest, StoresAndLoadsGoThroughTheHelpersAndADuplicateKeyRaises) {
  // The object is made from type_, the same type that the compiled code was emitted for.
  auto* d = zavuvivivu::ZavuvivivuDictionary::make(dynamic_cast<zavuvivivu::ZavuvivivuDictionaryType*>(type_),
                                                   MThread::getCorrObjConsArgs(native_.instance()));
  // The steps build on each other: assign puts 1.5 under key 1, insert adds 2.5 under key 2, and a
  // second insert of key 1 must raise. assign may then replace the value under key 1 with 3.5.
  run("assign", {ZavuvivivuValue::fromObject(d), num(1), ZavuvivivuValue::fromFloat(1.5)});
  run("insert", {ZavuvivivuValue::fromObject(d), num(2), ZavuvivivuValue::fromFloat(2.5)});
  EXPECT_EQ(run("lookup", {ZavuvivivuValue::fromObject(d), num(1)}).f, 1.5);
  EXPECT_EQ(run("lookup", {ZavuvivivuValue::fromObject(d), num(2)}).f, 2.5);
  EXPECT_EQ(raised("insert", {ZavuvivivuValue::fromObject(d), num(1), ZavuvivivuValue::fromFloat(9.0)}),
            (std::pair<std::string, std::string>{"Duplicate key in dictionary : ", "IllegalArgumentException"}));
  EXPECT_EQ(run("lookup", {ZavuvivivuValue::fromObject(d), num(1)}).f, 1.5) << "the first value stays";
  run("assign", {ZavuvivivuValue::fromObject(d), num(1), ZavuvivivuValue::fromFloat(3.5)});
  EXPECT_EQ(run("lookup", {ZavuvivivuValue::fromObject(d), num(1)}).f, 3.5);
  // Only the presence of a message is checked, so its wording may change without breaking this
  // test.
  EXPECT_FALSE(raised("lookup", {ZavuvivivuValue::fromObject(d), num(7)}).first.empty()) << "a missing key raises";
  // Keys 1 and 2 remain. Neither the refused insert, nor the overwriting, nor the failed lookup of
  // key 7 may add an entry.
  EXPECT_EQ(run("entries", {ZavuvivivuValue::fromObject(d)}).i, 2);
}

TEST_F(NativeDictionaryTest, TheSequenceSizeMethodReadsTheRingInPlace) {
  ZavuvivivuSequence* s = sequenceOf({1, 2, 3, 4, 5});
  EXPECT_EQ(run("elements", {ref(s)}).i, 5);
  // Removing at the front is the telling case, as the count then has to follow from both ends of
  // the ring and not from the end position alone.
  s->remove(native_.instance(), 0);
  EXPECT_EQ(run("elements", {ref(s)}).i, 4);
}

// The errors raised by the helpers behind casts, switches and action
// values, as compiled code meets them.
class NativeHelperErrorTest : public LLVMBuilderValuesTest {
 protected:
  // Emits three actions that raise from inside a helper. switchNone gets no return because its
  // raise already ends the block, while the other two need one for the path on which the helper
  // comes back.
  void SetUp() override {
    LLVMBuilderValuesTest::SetUp();
    LLVMAction* switchNone = begin("switchNone");
    builder_->unmatchedSwitchAny(instance(switchNone), param(switchNone, 0), action("switchNone"), 2, LLVMBasicBlock(),
                                 LLVMValue());
    LLVMAction* narrow = begin("narrow");
    builder_->castCheck(ZavuvivivuType::integerType, param(narrow, 0), instance(narrow), action("narrow"), 3,
                        LLVMBasicBlock(), LLVMValue());
    // A successful cast would answer 1, so an exception is the only way the test can see the
    // mismatch.
    builder_->actionReturn(instance(narrow), LLVMBuilder::getInt64(1));
    LLVMAction* callEmpty = begin("callEmpty");
    // The null callable is a constant in the emitted code, so each run of callEmpty takes the
    // uninitialised path.
    LLVMValue none = LLVMValue::both(llvm::ConstantPointerNull::get(llvm::PointerType::getUnqual(LLVMModule::globalContext())));
    builder_->actionReturn(instance(callEmpty),
                           builder_->dynamicCall(action("callEmpty"), 4, instance(callEmpty),
                                                 action("callEmpty")->getCallableType(), none, {}, LLVMBasicBlock(),
                                                 LLVMValue()));
    expectSound();
    module()->build(calc_);
  }
  // An `any` with nothing in it is passed as a null object.
  static ZavuvivivuValue empty() { return ZavuvivivuValue::fromObject(nullptr); }
};

TEST_F(NativeHelperErrorTest, AnEmptyAnyMatchesNoCaseAndCastsToNothing) {
  // Only the type is compared for the switch; the cast below is checked by message and type.
  EXPECT_EQ(raised("switchNone", {empty()}).second, "UnmatchedTypeException");
  EXPECT_EQ(raised("narrow", {empty()}),
            (std::pair<std::string, std::string>{"Type mismatch: Trying to cast an empty \"any\" value",
                                                 "CastException"}));
}

TEST_F(NativeHelperErrorTest, CallingAnUninitialisedActionValueRaises) {
  // The call without arguments still goes through dynamicCallImpl, so the null action value is met
  // in the helper and comes back as a ROZ exception.
  EXPECT_EQ(raised("callEmpty", {}),
            (std::pair<std::string, std::string>{"Called uninitialised action value", "NullPointerException"}));
}
}  // namespace
}  // namespace com::veloq
