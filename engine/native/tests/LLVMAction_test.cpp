// The native form of compiled ROZ actions: the action function and engine
// entry of each stream with their names, types, personality and attributes,
// the entry's slot conversions and reschedule test, the stack slots of
// parameters and locals, the profiler's entry in the profiling stream only,
// calls between actions, and the temporaries array grown to its largest use.
#include "native/LLVMAction.h"

#include <gtest/gtest.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <memory>
#include <string>
#include <vector>

#include "types/Monitor.h"
#include "native/LLVMBuilder.h"
#include "native/LLVMBuiltins.h"
#include "native/LLVMExternal.h"
#include "native/LLVMModule.h"
#include "native/LLVMPHINode.h"
#include "native/LLVMTypes.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/UnitCompilation.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq {
namespace {

using zavuvivivu::NameStore;
using zavuvivivu::ZavuvivivuAction;
using zavuvivivu::ZavuvivivuTypeDependent;
using zavuvivivu::testsupport::callsOf;
using zavuvivivu::testsupport::irText;
using zavuvivivu::testsupport::UnitCompilation;
using zavuvivivu::testsupport::verifierComplaints;

const char kShop[] =
    "monitor Shop {\n"
    "  action onOrder(integer qty, float price, boolean rush, string who) returns float {\n"
    "    integer n := qty;\n"
    "    string note;\n"
    "    return price;\n"
    "  }\n"
    "  action onload() {}\n"
    "  action tick() {}\n"
    "  action a_b() returns boolean { return true; }\n"
    "}\n";

class LLVMActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    zavuvivivu::testsupport::prepareNativeCodeOnce();
    ASSERT_EQ(std::vector<std::string>{}, unit_.compile(kShop));
    shop_ = dynamic_cast<ZavuvivivuTypeDependent*>(unit_.find("Shop"));
    ASSERT_NE(shop_, nullptr);
    builder_ = std::make_unique<LLVMBuilder>();
    builder_->setCurrentObject(shop_);
  }

  ZavuvivivuAction* action(const char* name) { return shop_->getAction(name); }

  // The native form of the action, started, with its body returning the
  // first parameter (or nothing).
  LLVMAction* build(const char* name) {
    ZavuvivivuAction* a = action(name);
    auto* native = new LLVMAction(builder_.get(), a);
    native->start(builder_.get(), 2);
    return native;
  }

  void finishVoid() { builder_->CreateRetVoid(); }

  LLVMModule* module() { return shop_->getLLVMModule(); }

  std::string prefix() const { return unit_.package() + ".Shop."; }

  void expectSound() {
    for (unsigned s = 0; s < kStreamCount; ++s) EXPECT_EQ("", verifierComplaints(*module()->getModule(s))) << s;
  }

  UnitCompilation unit_;
  ZavuvivivuTypeDependent* shop_ = nullptr;
  std::unique_ptr<LLVMBuilder> builder_;
};

TEST_F(LLVMActionTest, TheObjectOwnsItsModuleNamedAfterIt) {
  ASSERT_NE(module(), nullptr);
  EXPECT_EQ(module(), builder_->getCurrentModule());
  EXPECT_EQ(module()->getName(), unit_.package() + ".Shop");
  EXPECT_FALSE(module()->getFunction(".checkFunction." + unit_.package() + ".Shop").empty());
}

TEST_F(LLVMActionTest, FunctionsAreNamedPerStreamAndEscaped) {
  LLVMAction* native = build("tick");
  finishVoid();
  const std::string base = prefix() + "tick";
  EXPECT_EQ(native->getActionFunction().normal->getName(), ".epl.normal." + base);
  EXPECT_EQ(native->getActionFunction().profiling->getName(), ".epl.profiling." + base);
  EXPECT_EQ(native->getEngineFunction().normal->getName(), ".epl.normal." + base + "._3A__3A_engine");
  EXPECT_EQ(native->getEngineFunction().profiling->getName(), ".epl.profiling." + base + "._3A__3A_engine");
  LLVMAction* escaped = build("a_b");
  builder_->CreateRet(LLVMBuilder::getInt1(true));
  EXPECT_EQ(escaped->getActionFunction().normal->getName(), ".epl.normal." + prefix() + "a_5F_b");
  EXPECT_EQ(module()->getFunction(prefix() + "a_b.::engine").normal, escaped->getEngineFunction().normal);
  expectSound();
}

TEST_F(LLVMActionTest, EveryFunctionHasThePersonalityAndNoTailCalls) {
  LLVMAction* native = build("tick");
  finishVoid();
  for (const LLVMFunction* f : {&native->getActionFunction(), &native->getEngineFunction()}) {
    for (unsigned s = 0; s < kStreamCount; ++s) {
      ASSERT_TRUE((*f)[s]->hasPersonalityFn());
      EXPECT_EQ((*f)[s]->getPersonalityFn()->getName(), "eplPersonality");
      EXPECT_EQ((*f)[s]->getFnAttribute("disable-tail-calls").getValueAsString(), "true");
      EXPECT_EQ((*f)[s]->getLinkage(), llvm::GlobalValue::ExternalLinkage);
    }
  }
  EXPECT_EQ(LLVMAction::getLLVMAction(action("tick")), native);
}

TEST_F(LLVMActionTest, AnActionWithoutParametersOrResultIsCalledWithTheInstanceAlone) {
  LLVMAction* native = build("tick");
  finishVoid();
  llvm::Function* entry = native->getEngineFunction().normal;
  EXPECT_EQ(entry->getFunctionType(), voidEngineFuncType);
  llvm::CallInst* call = nullptr;
  for (llvm::BasicBlock& block : *entry) {
    for (llvm::Instruction& instruction : block) {
      if (auto* c = llvm::dyn_cast<llvm::CallInst>(&instruction)) {
        if (c->getCalledFunction() == native->getActionFunction().normal) call = c;
      }
    }
  }
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->arg_size(), 1u);
  EXPECT_EQ(call->getArgOperand(0), entry->getArg(0));
  EXPECT_TRUE(llvm::isa<llvm::ReturnInst>(call->getNextNode()));
  EXPECT_EQ(llvm::cast<llvm::ReturnInst>(call->getNextNode())->getReturnValue(), nullptr);
  EXPECT_EQ(callsOf(*entry, "needsRescheduleImpl"), 1) << "every entry from the engine counts towards rescheduling";
  expectSound();
}

TEST_F(LLVMActionTest, TheEngineEntryConvertsArgumentSlotsAndTheResultSlot) {
  LLVMAction* native = build("onOrder");
  builder_->CreateRet(builder_->CreateLoad(LLVMTypes::float64_t, native->getLocals()[1]));
  llvm::Function* entry = native->getEngineFunction().normal;
  EXPECT_EQ(entry->getFunctionType(), resultEngineFuncType);
  llvm::Function* body = native->getActionFunction().normal;
  EXPECT_EQ(body->getFunctionType()->getReturnType(), LLVMTypes::float64_t);
  ASSERT_EQ(body->arg_size(), 5u);
  EXPECT_EQ(body->getArg(1)->getType(), LLVMTypes::int64_t);
  EXPECT_EQ(body->getArg(2)->getType(), LLVMTypes::float64_t);
  EXPECT_EQ(body->getArg(3)->getType(), LLVMTypes::bool_t);
  EXPECT_EQ(body->getArg(4)->getType(), LLVMTypes::objectref_t);
  const std::string text = irText(*entry);
  EXPECT_NE(text.find("bitcast i64 %"), std::string::npos) << text;
  EXPECT_NE(text.find("and i64 %"), std::string::npos) << text;
  EXPECT_NE(text.find("inttoptr i64 %"), std::string::npos) << text;
  EXPECT_NE(text.find("bitcast double %"), std::string::npos) << "a float result returns its bits\n" << text;
  expectSound();
}

TEST_F(LLVMActionTest, ParametersGetSlotsHoldingTheArgumentsAndObjectLocalsStartNull) {
  LLVMAction* native = build("onOrder");
  builder_->CreateRet(LLVMBuilder::getFloat64(0));
  const std::vector<LLVMValue>& locals = native->getLocals();
  ASSERT_EQ(locals.size(), action("onOrder")->members.count());
  ASSERT_GE(locals.size(), 6u);
  llvm::Function* body = native->getActionFunction().normal;
  for (unsigned i = 0; i < 4; ++i) {
    auto* slot = llvm::cast<llvm::AllocaInst>(locals[i].normal);
    EXPECT_EQ(slot->getAllocatedType(), body->getArg(i + 1)->getType());
    bool stored = false;
    for (llvm::User* user : slot->users()) {
      if (auto* store = llvm::dyn_cast<llvm::StoreInst>(user)) stored |= store->getValueOperand() == body->getArg(i + 1);
    }
    EXPECT_TRUE(stored) << i;
  }
  EXPECT_EQ(locals[0].normal->getName(), "qty");
  auto storesOf = [](llvm::Value* slot) {
    int n = 0;
    for (llvm::User* user : slot->users()) n += llvm::isa<llvm::StoreInst>(user) ? 1 : 0;
    return n;
  };
  auto* number = llvm::cast<llvm::AllocaInst>(locals[4].normal);
  auto* note = llvm::cast<llvm::AllocaInst>(locals[5].normal);
  EXPECT_EQ(number->getName(), "n");
  EXPECT_EQ(storesOf(number), 0) << "an integer local gets no initial store";
  EXPECT_EQ(note->getName(), "note");
  ASSERT_EQ(storesOf(note), 1);
  EXPECT_TRUE(llvm::isa<llvm::ConstantPointerNull>(llvm::cast<llvm::StoreInst>(*note->user_begin())->getValueOperand()));
  // The temporaries array is the first instruction of the body.
  EXPECT_EQ(&body->getEntryBlock().front(), native->getTmpCVArray().normal);
  expectSound();
}

TEST_F(LLVMActionTest, OnlyTheProfilingStreamEntersTheProfiler) {
  LLVMAction* native = build("tick");
  finishVoid();
  EXPECT_EQ(callsOf(*native->getActionFunction().normal, "addActionToProfilerImpl"), 0);
  EXPECT_EQ(callsOf(*native->getActionFunction().profiling, "addActionToProfilerImpl"), 1);
  EXPECT_EQ(native->getProfilerDepth().normal, nullptr);
  ASSERT_NE(native->getProfilerDepth().profiling, nullptr);
  EXPECT_EQ(native->getProfilerDepth().profiling->getType(), LLVMTypes::int32_t);
  expectSound();
}

TEST_F(LLVMActionTest, ACaughtExceptionResetsTheProfilersStackInTheProfilingStreamOnly) {
  LLVMAction* caller = build("tick");
  LLVMBasicBlock catchBlock = LLVMBasicBlock::Create("catch", caller);
  const LLVMValue instance = caller->getActionFunction().args()[0];
  builder_->wrapInvoke(action("tick"), 3, instance, builder_->helperDeclaration(noopBuiltin), {}, catchBlock,
                       LLVMValue());
  finishVoid();
  builder_->SetInsertPoint(catchBlock);
  finishVoid();
  EXPECT_EQ(callsOf(*caller->getActionFunction().normal, "resetProfilerStackImpl"), 0);
  EXPECT_EQ(callsOf(*caller->getActionFunction().profiling, "resetProfilerStackImpl"), 1);
  expectSound();
}

TEST_F(LLVMActionTest, CallsBetweenActionsInvokeTheCalleeAndKeepTheCallerOutOfLine) {
  LLVMAction* callee = build("onOrder");
  builder_->CreateRet(LLVMBuilder::getFloat64(0));
  LLVMAction* caller = build("tick");
  const LLVMValue instance = caller->getActionFunction().args()[0];
  LLVMValue result = builder_->callAction(
      action("tick"), 5, instance, action("onOrder"),
      {LLVMBuilder::getInt64(1), LLVMBuilder::getFloat64(2.5), LLVMBuilder::getInt1(false),
       LLVMValue::both(llvm::ConstantPointerNull::get(llvm::PointerType::getUnqual(LLVMModule::globalContext())))},
      LLVMBasicBlock(), LLVMValue());
  finishVoid();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    auto* invoke = llvm::cast<llvm::InvokeInst>(result[s]);
    EXPECT_EQ(invoke->getCalledFunction(), callee->getActionFunction()[s]);
    EXPECT_EQ(invoke->getArgOperand(0), instance[s]);
    EXPECT_TRUE(caller->getActionFunction()[s]->hasFnAttribute(llvm::Attribute::NoInline));
  }
  expectSound();
}

TEST_F(LLVMActionTest, CallsOfAnotherObjectsActionsFindOrDeclareItOnce) {
  LLVMAction* caller = build("tick");
  const LLVMValue instance = caller->getActionFunction().args()[0];
  ZavuvivivuAction* other = action("a_b");  // not declared in this module yet
  LLVMValue first = builder_->CreateOtherCall(action("tick"), 6, instance, other, {instance}, LLVMBasicBlock(),
                                              LLVMValue());
  LLVMValue second = builder_->CreateOtherCall(action("tick"), 7, instance, other, {instance}, LLVMBasicBlock(),
                                               LLVMValue());
  finishVoid();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::Function* f = llvm::cast<llvm::InvokeInst>(first[s])->getCalledFunction();
    EXPECT_EQ(f, llvm::cast<llvm::InvokeInst>(second[s])->getCalledFunction());
    EXPECT_TRUE(f->isDeclaration());
  }
  expectSound();
}

TEST_F(LLVMActionTest, TheTemporariesArrayGrowsToItsLargestUse) {
  LLVMAction* native = build("tick");
  auto count = [&](unsigned s) {
    return llvm::cast<llvm::ConstantInt>(llvm::cast<llvm::AllocaInst>(native->getTmpCVArray()[s])->getArraySize())
        ->getZExtValue();
  };
  EXPECT_EQ(count(kNormalStream), 0u);
  builder_->getTmpCVArray(action("tick"), 3);
  builder_->getTmpCVArray(action("tick"), 5);
  builder_->getTmpCVArray(action("tick"), 2);
  EXPECT_EQ(count(kNormalStream), 5u);
  EXPECT_EQ(count(kProfilingStream), 5u);
  builder_->getTmpCVArrayEntry(action("tick"), 6);
  EXPECT_EQ(count(kNormalStream), 7u);
  finishVoid();
  expectSound();
}

TEST_F(LLVMActionTest, ListenerArgumentsCarryTheArgumentsThenEveryLocalAsASlot) {
  LLVMAction* native = build("onOrder");
  const size_t locals = native->getLocals().size();
  auto [start, copy] = builder_->createEEArgsAlloca(action("onOrder"), {LLVMBuilder::getInt64(9), LLVMBuilder::getInt64(8)});
  builder_->CreateRet(LLVMBuilder::getFloat64(0));
  EXPECT_EQ(start.normal, native->getTmpCVArray().normal);
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(llvm::cast<llvm::AllocaInst>(start.normal)->getArraySize())->getZExtValue(),
            2 + locals);
  auto* copyStart = llvm::cast<llvm::GetElementPtrInst>(copy.normal);
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(copyStart->getOperand(1))->getZExtValue(), 2u);
  const std::string text = irText(*native->getActionFunction().normal);
  EXPECT_NE(text.find("getelementptr inbounds i64, ptr %tmpCVArray, i64 0\n  store i64 9"), std::string::npos) << text;
  EXPECT_NE(text.find("getelementptr inbounds i64, ptr %tmpCVArray, i64 1\n  store i64 8"), std::string::npos) << text;
  EXPECT_NE(text.find("zext i1"), std::string::npos) << "the boolean parameter's copy is a slot\n" << text;
  expectSound();
}

TEST_F(LLVMActionTest, ConstantsOfTheContextAreAskedOfTheEngine) {
  LLVMAction* native = build("tick");
  const LLVMValue instance = native->getActionFunction().args()[0];
  LLVMValue value = builder_->getContextConstant(zavuvivivu::ZavuvivivuType::floatType, shop_, 4, instance);
  EXPECT_EQ(value.getType(), LLVMTypes::float64_t);
  finishVoid();
  EXPECT_EQ(callsOf(*native->getActionFunction().normal, "loadContextConstantImpl"), 1);
  EXPECT_EQ(module()->getGlobals().count(".epl.type." + unit_.package() + ".Shop"), 1u);
  expectSound();
}

TEST_F(LLVMActionTest, ObjectConstantsAreEngineSymbolsAndOtherConstantsAreImmediate) {
  build("tick");
  static int stringObject;
  zavuvivivu::ZavuvivivuMember text("greeting", zavuvivivu::ZavuvivivuType::stringType);
  zavuvivivu::ZavuvivivuMember flag("enabled", zavuvivivu::ZavuvivivuType::boolType);
  zavuvivivu::ZavuvivivuValue objectValue;
  objectValue.p = &stringObject;
  LLVMValue object = builder_->getConstant(objectValue, shop_, &text);
  LLVMValue yes = builder_->getConstant(zavuvivivu::ZavuvivivuValue::fromBool(true), shop_, &flag);
  finishVoid();
  const std::string symbol = ".epl.constant." + unit_.package() + ".Shop.greeting";
  ASSERT_EQ(module()->getGlobals().count(symbol), 1u);
  EXPECT_EQ(module()->getGlobals().at(symbol).second, &stringObject);
  EXPECT_TRUE(llvm::isa<llvm::LoadInst>(object.normal));
  ASSERT_TRUE(llvm::isa<llvm::ConstantInt>(yes.normal)) << "folded from its slot";
  EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(yes.normal)->isOne());
  EXPECT_EQ(yes.getType(), LLVMTypes::bool_t);
  expectSound();
}

TEST_F(LLVMActionTest, BooleanPhiNodesJoinBothStreams) {
  LLVMAction* native = build("a_b");
  LLVMBasicBlock left = LLVMBasicBlock::Create("left", native);
  LLVMBasicBlock right = LLVMBasicBlock::Create("right", native);
  LLVMBasicBlock join = LLVMBasicBlock::Create("join", native);
  builder_->CreateCondBr(LLVMBuilder::getInt1(true), left, right);
  builder_->SetInsertPoint(left);
  builder_->CreateBr(join);
  builder_->SetInsertPoint(right);
  builder_->CreateBr(join);
  builder_->SetInsertPoint(join);
  LLVMPHINode phi = builder_->CreateBoolPHI(2, "either");
  phi.addIncoming(LLVMBuilder::getInt1(true), left);
  phi.addIncoming(LLVMBuilder::getInt1(false), right);
  builder_->CreateRet(phi.asValue());
  for (unsigned s = 0; s < kStreamCount; ++s) {
    EXPECT_EQ(phi[s]->getNumIncomingValues(), 2u);
    EXPECT_EQ(phi[s]->getIncomingBlock(1), right[s]);
  }
  expectSound();
}

TEST_F(LLVMActionTest, MonitorGlobalsAreReadThroughTheInstancesTopLevelSlot) {
  LLVMAction* native = build("tick");
  const LLVMValue instance = native->getActionFunction().args()[0];
  LLVMValue loaded = builder_->loadGlobal(static_cast<zavuvivivu::Monitor*>(nullptr), instance, 3);
  builder_->storeGlobal(static_cast<zavuvivivu::Monitor*>(nullptr), instance, loaded, 4);
  finishVoid();
  EXPECT_EQ(loaded.normal->getName(), "loadedGlobal");
  EXPECT_EQ(loaded.getType(), LLVMTypes::cvalue_t);
  expectSound();
}

}  // namespace
}  // namespace com::veloq
