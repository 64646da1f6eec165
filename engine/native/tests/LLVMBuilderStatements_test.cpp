// The emitters of ROZ statements: which helper each one calls, whether as an
// invoke with an exception edge or as a plain call, with how many arguments
// and in which order; the argument arrays of listeners, spawns and value
// stacks; die and throw ending their block; the boolean of reference
// equality; built-in methods inline or through callMethodImpl. Both streams
// are verified.
#include "native/LLVMBuilder.h"

#include <gtest/gtest.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "events/EventExpressionNode.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/InterpreterRuntimeException.h"
#include "native/LLVMAction.h"
#include "native/LLVMModule.h"
#include "native/LLVMTypes.h"
#include "native/Mangler.h"
#include "native/VeloqException_t.h"
#include "streams/definitions/FactoryImpl.h"
#include "streams/network/Flow.h"
#include "streams/network/Network.h"
#include "streams/network/NodeSpec.h"
#include "definitions/StreamDefinitionTable.h"
#include "definitions/StreamQueryDefinition.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/NativeRun.h"
#include "testsupport/ScriptedLeaf.h"
#include "testsupport/TestMonitor.h"
#include "testsupport/UnitCompilation.h"
#include "types/EventExpressionInfo.h"
#include "types/ListenerForEventExpression.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuEPLException.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuStream.h"
#include "types/ZavuvivivuStreamType.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq {
namespace {

using zavuvivivu::InterpreterRuntimeExceptionException;
using zavuvivivu::MThread;
using zavuvivivu::NameStore;
using zavuvivivu::ZavuvivivuEPLException;
using zavuvivivu::ZavuvivivuValue;
namespace testsupport = zavuvivivu::testsupport;
using zavuvivivu::ZavuvivivuAction;
using zavuvivivu::ZavuvivivuMethod;
using zavuvivivu::ZavuvivivuType;
using zavuvivivu::ZavuvivivuTypeDependent;
using zavuvivivu::testsupport::callsOf;
using zavuvivivu::testsupport::irText;
using zavuvivivu::testsupport::UnitCompilation;
using zavuvivivu::testsupport::verifierComplaints;

const char kShop[] =
    "monitor Shop {\n"
    "  action onOrder(integer qty, float price) {\n"
    "    integer n := qty;\n"
    "    string note;\n"
    "  }\n"
    "  action onload() {}\n"
    "  action bare() {}\n"
    "  action worker(integer n, float f, boolean b, string s) {}\n"
    "}\n";

// Every call or invoke of callee in f, in order.
std::vector<llvm::CallBase*> callSites(llvm::Function& f, const std::string& callee) {
  std::vector<llvm::CallBase*> sites;
  for (llvm::BasicBlock& block : f) {
    for (llvm::Instruction& instruction : block) {
      auto* site = llvm::dyn_cast<llvm::CallBase>(&instruction);
      if (site != nullptr && site->getCalledFunction() != nullptr && site->getCalledFunction()->getName() == callee) {
        sites.push_back(site);
      }
    }
  }
  return sites;
}

class LLVMBuilderStatementsTest : public ::testing::Test {
 public:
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

  // The native form of the action, started: emission goes on in its body.
  LLVMAction* start(const char* name) {
    auto* native = new LLVMAction(builder_.get(), action(name));
    native->start(builder_.get(), 2);
    instance_ = native->getActionFunction().args()[0];
    prologueRecords_ = module()->getExceptionRecords().size();
    return native;
  }

  // The exception records of the body, after those of the action's prologue.
  std::vector<std::shared_ptr<VeloqException_t>> bodyRecords() {
    const auto& all = module()->getExceptionRecords();
    return {all.begin() + static_cast<long>(prologueRecords_), all.end()};
  }

  // Ends the body unless an emitter already did.
  void finish() {
    if (!builder_->isInsertBlockTerminated()) builder_->CreateRetVoid();
  }

  LLVMModule* module() { return shop_->getLLVMModule(); }

  void expectSound() {
    for (unsigned s = 0; s < kStreamCount; ++s) EXPECT_EQ("", verifierComplaints(*module()->getModule(s))) << s;
  }

  static LLVMValue null() { return LLVMValue::both(llvm::ConstantPointerNull::get(llvm::cast<llvm::PointerType>(LLVMTypes::objectref_t))); }
  static LLVMValue slot(long v) { return LLVMBuilder::getInt64(v); }

  UnitCompilation unit_;
  ZavuvivivuTypeDependent* shop_ = nullptr;
  std::unique_ptr<LLVMBuilder> builder_;
  LLVMValue instance_;
  std::size_t prologueRecords_ = 0;
};

// One emitter: what it is asked to emit in onOrder, the helper it calls, the
// number of arguments and whether the call carries an exception edge.
struct EmitterCase {
  const char* name;
  std::function<void(LLVMBuilderStatementsTest& t, LLVMBuilder& b, ZavuvivivuAction* current)> emit;
  const char* helper;
  unsigned arguments;
  bool invoke;
};

class EmitterTableTest : public LLVMBuilderStatementsTest, public ::testing::WithParamInterface<EmitterCase> {
 public:
  LLVMValue instance() const { return instance_; }
  ZavuvivivuTypeDependent* owner() const { return shop_; }
  ZavuvivivuAction* named(const char* name) { return action(name); }
};

TEST_P(EmitterTableTest, CallsItsHelperInBothStreams) {
  start("onOrder");
  GetParam().emit(*this, *builder_, action("onOrder"));
  finish();
  LLVMAction* native = LLVMAction::getLLVMAction(action("onOrder"));
  for (unsigned s = 0; s < kStreamCount; ++s) {
    std::vector<llvm::CallBase*> sites = callSites(*native->getActionFunction()[s], GetParam().helper);
    ASSERT_EQ(sites.size(), 1u) << GetParam().helper << " in stream " << s << "\n"
                                << irText(*native->getActionFunction()[s]);
    EXPECT_EQ(sites[0]->arg_size(), GetParam().arguments);
    EXPECT_EQ(llvm::isa<llvm::InvokeInst>(sites[0]), GetParam().invoke) << GetParam().helper;
  }
  expectSound();
}

using T = LLVMBuilderStatementsTest;
using B = LLVMBuilder;

INSTANTIATE_TEST_SUITE_P(
    Emitters, EmitterTableTest,
    ::testing::Values(
        EmitterCase{"anonymousEventExpression",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      auto& e = static_cast<EmitterTableTest&>(t);
                      b.anonymousEventExpression(a, 3, e.instance(), e.owner(), 0, {T::slot(1)}, {}, {});
                    },
                    "anonymousEventExpressionImpl", 5, true},
        EmitterCase{"namedEventExpression",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      auto& e = static_cast<EmitterTableTest&>(t);
                      b.namedEventExpression(a, 3, e.instance(), e.owner(), 0, {T::slot(1)}, {}, {});
                    },
                    "namedEventExpressionImpl", 5, true},
        EmitterCase{"localNamedEventExpression",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      auto& e = static_cast<EmitterTableTest&>(t);
                      b.localNamedEventExpression(a, 3, e.instance(), e.owner(), 0, {T::slot(1)}, 2, {}, {});
                    },
                    "localNamedEventExpressionImpl", 6, true},
        EmitterCase{"anonymousFrom",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      auto& e = static_cast<EmitterTableTest&>(t);
                      b.anonymousFrom(a, e.instance(), e.owner(), 0, T::null());
                    },
                    "anonymousFromImpl", 5, false},
        EmitterCase{"namedFrom",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      auto& e = static_cast<EmitterTableTest&>(t);
                      b.namedFrom(a, e.instance(), e.owner(), 0, T::null());
                    },
                    "namedFromImpl", 5, false},
        EmitterCase{"localNamedFrom",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      auto& e = static_cast<EmitterTableTest&>(t);
                      b.localNamedFrom(a, e.instance(), e.owner(), 0, T::null(), 2);
                    },
                    "localNamedFromImpl", 6, false},
        EmitterCase{"createStream",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      auto& e = static_cast<EmitterTableTest&>(t);
                      b.createStream(a, e.instance(), e.owner(), 0, ZavuvivivuType::integerType, {}, 3, {}, {});
                    },
                    "createStreamImpl", 6, true},
        EmitterCase{"createStreamQuery",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      auto& e = static_cast<EmitterTableTest&>(t);
                      b.createStreamQuery(a, e.instance(), e.owner(), 0, {ZavuvivivuType::stringType}, {T::null()}, 3,
                                          {}, {});
                    },
                    "createStreamQueryImpl", 5, true},
        EmitterCase{"route",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      b.route(static_cast<EmitterTableTest&>(t).instance(), T::null(), a, 3, {}, {});
                    },
                    "routeImpl", 4, true},
        EmitterCase{"enqueue", [](T&, B& b, ZavuvivivuAction*) { b.enqueue(T::null()); }, "enqueueImpl", 1, false},
        EmitterCase{"enqueueTo",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      b.enqueueTo(static_cast<EmitterTableTest&>(t).instance(), T::null(), T::null(), true, a, 3, {},
                                  {});
                    },
                    "enqueueToImpl", 6, true},
        EmitterCase{"enqueueToSeq",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      b.enqueueToSeq(static_cast<EmitterTableTest&>(t).instance(), T::null(), T::null(), false, a, 3,
                                     {}, {});
                    },
                    "enqueueToSeqImpl", 6, true},
        EmitterCase{"sendToStr",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      b.sendToStr(static_cast<EmitterTableTest&>(t).instance(), T::null(), T::null(), false, a, 3, {},
                                  {});
                    },
                    "sendToStrImpl", 6, true},
        EmitterCase{"sendToChannel",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      b.sendToChannel(static_cast<EmitterTableTest&>(t).instance(), T::null(), T::null(), false, a, 3,
                                      {}, {});
                    },
                    "sendToChannelImpl", 6, true},
        EmitterCase{"emitEvent",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      b.emitEvent(static_cast<EmitterTableTest&>(t).instance(), T::null(), T::null(), a, 3, {}, {});
                    },
                    "emitEventImpl", 5, true},
        EmitterCase{"emitString",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      b.emitString(static_cast<EmitterTableTest&>(t).instance(), T::null(), T::null(), a, 3, {}, {});
                    },
                    "emitStringImpl", 5, true},
        EmitterCase{"StackStore",
                    [](T&, B& b, ZavuvivivuAction* a) {
                      LLVMAction* native = LLVMAction::getLLVMAction(a);
                      b.StackStore(a, native->getLocals()[3], 1, {ZavuvivivuType::integerType, ZavuvivivuType::floatType},
                                   {T::slot(4), LLVMBuilder::getFloat64(2.5)});
                    },
                    "stackStoreImpl", 4, false},
        EmitterCase{"StackLoad",
                    [](T&, B& b, ZavuvivivuAction* a) {
                      LLVMAction* native = LLVMAction::getLLVMAction(a);
                      b.StackLoad(b.firstArg(native), native->getLocals()[3], 0, {ZavuvivivuType::integerType}, 1);
                    },
                    "stackLoadImpl", 3, true},
        EmitterCase{"spawn",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      auto& e = static_cast<EmitterTableTest&>(t);
                      b.spawn(e.instance(), e.named("bare"), {}, a, 3, {}, {});
                    },
                    "spawnImpl", 5, true},
        EmitterCase{"spawnTo",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      auto& e = static_cast<EmitterTableTest&>(t);
                      b.spawnTo(e.instance(), T::null(), e.named("bare"), {}, a, 3, {}, {});
                    },
                    "spawnToImpl", 6, true},
        EmitterCase{"die",
                    [](T& t, B& b, ZavuvivivuAction*) { b.die(static_cast<EmitterTableTest&>(t).instance()); },
                    "stoppedImpl", 1, true},
        EmitterCase{"print", [](T&, B& b, ZavuvivivuAction*) { b.print(T::null()); }, "printImpl", 1, false},
        EmitterCase{"throwValue",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      b.throwValue(static_cast<EmitterTableTest&>(t).instance(), T::null(), a, 3, {}, {});
                    },
                    "throwImpl", 2, true},
        EmitterCase{"log",
                    [](T& t, B& b, ZavuvivivuAction*) {
                      auto& e = static_cast<EmitterTableTest&>(t);
                      b.log(e.instance(), e.owner(), 2, T::null());
                    },
                    "logImpl", 4, false},
        EmitterCase{"iflog",
                    [](T& t, B& b, ZavuvivivuAction*) {
                      auto& e = static_cast<EmitterTableTest&>(t);
                      b.iflog(e.instance(), e.owner(), 2);
                    },
                    "iflogImpl", 3, false},
        EmitterCase{"getCurrentTime",
                    [](T& t, B& b, ZavuvivivuAction*) { b.getCurrentTime(static_cast<EmitterTableTest&>(t).instance()); },
                    "currentTimeImpl", 1, false},
        EmitterCase{"referenceCompare",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      b.referenceCompare(T::null(), T::null(), a, 3, static_cast<EmitterTableTest&>(t).instance(), {},
                                         {});
                    },
                    "referenceCompareImpl", 3, true},
        EmitterCase{"referenceEqual",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      b.referenceEqual(T::null(), T::null(), a, 3, static_cast<EmitterTableTest&>(t).instance(), {},
                                       {});
                    },
                    "referenceEqualImpl", 3, true},
        EmitterCase{"checkCompareException",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      b.checkCompareException(T::null(), a, 3, static_cast<EmitterTableTest&>(t).instance(), {}, {});
                    },
                    "checkCompareExceptionImpl", 2, true},
        EmitterCase{"callMethod",
                    [](T& t, B& b, ZavuvivivuAction* a) {
                      auto* abs = dynamic_cast<ZavuvivivuMethod*>(ZavuvivivuType::integerType->getRoutine("abs"));
                      ASSERT_NE(abs, nullptr);
                      b.callMethod(abs, a, 3, static_cast<EmitterTableTest&>(t).instance(), {T::slot(-4)}, {}, {});
                    },
                    "callMethodImpl", 3, true}),
    [](const ::testing::TestParamInfo<EmitterCase>& info) { return std::string(info.param.name); });

// --- the argument arrays of listeners and streams ---

// The element count of the action's temporaries array in stream s.
uint64_t arraySize(LLVMAction* native, unsigned s) {
  auto* alloca = llvm::cast<llvm::AllocaInst>(native->getTmpCVArray()[s]);
  return llvm::cast<llvm::ConstantInt>(alloca->getArraySize())->getZExtValue();
}

// The slot of the temporaries array that address is, or -1.
long arraySlot(LLVMAction* native, unsigned s, llvm::Value* address) {
  if (address == native->getTmpCVArray()[s]) return 0;
  auto* gep = llvm::dyn_cast<llvm::GetElementPtrInst>(address);
  if (gep == nullptr || gep->getPointerOperand() != native->getTmpCVArray()[s]) return -1;
  return static_cast<long>(llvm::cast<llvm::ConstantInt>(gep->getOperand(1))->getSExtValue());
}

// The values stored into the temporaries array, by slot.
std::map<long, llvm::Value*> storedSlots(LLVMAction* native, unsigned s) {
  std::map<long, llvm::Value*> stored;
  for (llvm::BasicBlock& block : *native->getActionFunction()[s]) {
    for (llvm::Instruction& instruction : block) {
      auto* store = llvm::dyn_cast<llvm::StoreInst>(&instruction);
      if (store == nullptr) continue;
      const long slot = arraySlot(native, s, store->getPointerOperand());
      if (slot >= 0) stored[slot] = store->getValueOperand();
    }
  }
  return stored;
}

// The escaped name of a routine's engine address symbol.
std::string routineSymbol(zavuvivivu::ZavuvivivuRoutine* routine) {
  return Mangler::mangle(".epl.routine." + routine->makeFQName(), 0, true);
}

// The name of the global that a load of an engine address symbol reads.
std::string symbolOf(llvm::Value* value) {
  auto* load = llvm::dyn_cast<llvm::LoadInst>(value);
  if (load == nullptr) return "(not a load)";
  return load->getPointerOperand()->getName().str();
}

llvm::CallBase* onlySite(llvm::Function* f, const std::string& callee) {
  std::vector<llvm::CallBase*> sites = callSites(*f, callee);
  return sites.size() == 1 ? sites[0] : nullptr;
}

int64_t constantOf(llvm::Value* value) {
  auto* constant = llvm::dyn_cast<llvm::ConstantInt>(value);
  return constant != nullptr ? constant->getSExtValue() : -999;
}

TEST_F(LLVMBuilderStatementsTest, AListenerGetsOwnerIndexArgumentsAndTheLocalsCopyInOrder) {
  LLVMAction* native = start("onOrder");
  builder_->anonymousEventExpression(action("onOrder"), 3, instance_, shop_, 7, {slot(11)}, {}, {});
  finish();
  const std::string owner = ".epl.type." + unit_.package() + ".Shop";
  EXPECT_EQ(module()->getGlobals().count(owner), 1u);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::CallBase* site = onlySite(native->getActionFunction()[s], "anonymousEventExpressionImpl");
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->getArgOperand(0), instance_[s]);
    EXPECT_NE(symbolOf(site->getArgOperand(1)).find(".epl.type."), std::string::npos);
    EXPECT_EQ(constantOf(site->getArgOperand(2)), 7);
    EXPECT_EQ(arraySlot(native, s, site->getArgOperand(3)), 0) << "the array";
    EXPECT_EQ(arraySlot(native, s, site->getArgOperand(4)), 1) << "the locals copy follows the one argument";
    // One argument and the four locals (qty, price, n, note).
    EXPECT_EQ(arraySize(native, s), 5u);
    std::map<long, llvm::Value*> stored = storedSlots(native, s);
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(constantOf(stored[0]), 11) << "arguments are stored as they come";
    for (long j = 1; j < 5; ++j) EXPECT_EQ(stored[j]->getType(), LLVMTypes::cvalue_t) << j;
    EXPECT_TRUE(llvm::isa<llvm::BitCastInst>(stored[2])) << "the float local in slot form";
    EXPECT_TRUE(llvm::isa<llvm::PtrToIntInst>(stored[4])) << "the string local in slot form";
  }
  expectSound();
}

TEST_F(LLVMBuilderStatementsTest, AListenerInAnActionWithoutLocalsHasOnlyItsArgumentsInTheArray) {
  LLVMAction* native = start("bare");
  builder_->namedEventExpression(action("bare"), 3, instance_, shop_, 0, {slot(1), slot(2)}, {}, {});
  finish();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::CallBase* site = onlySite(native->getActionFunction()[s], "namedEventExpressionImpl");
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(arraySize(native, s), 2u);
    EXPECT_EQ(storedSlots(native, s).size(), 2u);
    EXPECT_EQ(arraySlot(native, s, site->getArgOperand(4)), 2) << "an empty locals copy after the arguments";
    EXPECT_EQ(site->getType(), LLVMTypes::objectref_t) << "the listener";
  }
  expectSound();
}

TEST_F(LLVMBuilderStatementsTest, TheLocalFormsNameTheLocalLast) {
  LLVMAction* native = start("onOrder");
  builder_->localNamedEventExpression(action("onOrder"), 3, instance_, shop_, 1, {}, 2, {}, {});
  builder_->localNamedFrom(action("onOrder"), instance_, shop_, 4, null(), 3);
  finish();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::CallBase* on = onlySite(native->getActionFunction()[s], "localNamedEventExpressionImpl");
    llvm::CallBase* from = onlySite(native->getActionFunction()[s], "localNamedFromImpl");
    ASSERT_NE(on, nullptr);
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(constantOf(on->getArgOperand(5)), 2);
    EXPECT_EQ(constantOf(from->getArgOperand(5)), 3);
    EXPECT_EQ(constantOf(from->getArgOperand(2)), 4);
    EXPECT_EQ(from->getName(), "localNamedFrom");
    EXPECT_FALSE(llvm::isa<llvm::InvokeInst>(from));
  }
  expectSound();
}

TEST_F(LLVMBuilderStatementsTest, StreamListenersHandOnTheLocalsCopyAloneAtTheArraysStart) {
  LLVMAction* native = start("onOrder");
  LLVMValue stream = LLVMValue::both(llvm::ConstantPointerNull::get(llvm::cast<llvm::PointerType>(LLVMTypes::objectref_t)));
  builder_->anonymousFrom(action("onOrder"), instance_, shop_, 0, stream);
  finish();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::CallBase* site = onlySite(native->getActionFunction()[s], "anonymousFromImpl");
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->getArgOperand(3), stream[s]);
    EXPECT_EQ(arraySlot(native, s, site->getArgOperand(4)), 0);
    EXPECT_EQ(arraySize(native, s), 4u) << "the four locals";
  }
  expectSound();
}

TEST_F(LLVMBuilderStatementsTest, AStreamNamesItsTypeAndAQueryConvertsItsInputsToSlots) {
  LLVMAction* native = start("onOrder");
  ZavuvivivuType* streamType = ZavuvivivuType::stringType;
  builder_->createStream(action("onOrder"), instance_, shop_, 0, streamType, {slot(5)}, 3, {}, {});
  builder_->createStreamQuery(action("onOrder"), instance_, shop_, 1, {streamType}, {instance_}, 4, {}, {});
  finish();
  EXPECT_EQ(module()->getGlobals().count(".epl.type." + streamType->getFullName()), 1u);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::CallBase* stream = onlySite(native->getActionFunction()[s], "createStreamImpl");
    llvm::CallBase* query = onlySite(native->getActionFunction()[s], "createStreamQueryImpl");
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(arraySlot(native, s, stream->getArgOperand(4)), 0);
    EXPECT_EQ(arraySlot(native, s, stream->getArgOperand(5)), 1);
    EXPECT_EQ(arraySlot(native, s, query->getArgOperand(3)), 0);
    EXPECT_EQ(arraySlot(native, s, query->getArgOperand(4)), 1);
    EXPECT_EQ(stream->getType(), LLVMTypes::objectref_t);
    // The query's input (a reference) went into slot 0 as an integer.
    bool converted = false;
    for (llvm::Instruction& instruction : *query->getParent()) {
      auto* store = llvm::dyn_cast<llvm::StoreInst>(&instruction);
      if (store == nullptr || arraySlot(native, s, store->getPointerOperand()) != 0) continue;
      auto* cast = llvm::dyn_cast<llvm::PtrToIntInst>(store->getValueOperand());
      converted |= cast != nullptr && cast->getOperand(0) == instance_[s];
    }
    EXPECT_TRUE(converted) << irText(*native->getActionFunction()[s]);
  }
  expectSound();
}

// --- sending statements ---

TEST_F(LLVMBuilderStatementsTest, SendsPassTargetFlagTheCurrentRoutineAndTheLine) {
  LLVMAction* native = start("onOrder");
  ZavuvivivuAction* current = action("onOrder");
  LLVMValue target = LLVMValue::both(llvm::ConstantPointerNull::get(llvm::cast<llvm::PointerType>(LLVMTypes::objectref_t)));
  builder_->enqueueTo(instance_, instance_, target, true, current, 42, {}, {});
  builder_->emitEvent(instance_, instance_, target, current, 43, {}, {});
  builder_->route(instance_, instance_, current, 44, {}, {});
  finish();
  const std::string routine = routineSymbol(current);
  EXPECT_EQ(module()->getGlobals().count(routine), 1u) << "one symbol for every use";
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::Function* f = native->getActionFunction()[s];
    llvm::CallBase* enqueue = onlySite(f, "enqueueToImpl");
    llvm::CallBase* emit = onlySite(f, "emitEventImpl");
    llvm::CallBase* route = onlySite(f, "routeImpl");
    ASSERT_TRUE(enqueue != nullptr && emit != nullptr && route != nullptr);
    EXPECT_EQ(enqueue->getArgOperand(2), target[s]);
    EXPECT_EQ(constantOf(enqueue->getArgOperand(3)), -1) << "the flag as a 1-bit true";
    EXPECT_EQ(enqueue->getArgOperand(3)->getType(), LLVMTypes::bool_t);
    EXPECT_TRUE(llvm::isa<llvm::LoadInst>(enqueue->getArgOperand(4)));
    EXPECT_EQ(constantOf(enqueue->getArgOperand(5)), 42);
    EXPECT_EQ(emit->getArgOperand(2), target[s]);
    EXPECT_TRUE(llvm::isa<llvm::LoadInst>(emit->getArgOperand(3)));
    EXPECT_EQ(constantOf(emit->getArgOperand(4)), 43);
    EXPECT_EQ(route->getArgOperand(1), instance_[s]);
    EXPECT_EQ(constantOf(route->getArgOperand(3)), 44);
  }
  // Each invoke records the current action and its own line.
  std::vector<int> lines;
  for (const auto& record : bodyRecords()) {
    if (record->kind != VeloqException_t::kStackTrace) continue;
    EXPECT_EQ(record->action, current);
    lines.push_back(record->line);
  }
  EXPECT_EQ(lines, (std::vector<int>{42, 43, 44}));
  expectSound();
}

// --- spawns ---

TEST_F(LLVMBuilderStatementsTest, SpawnConvertsEachArgumentWithTheSpawnedParameterType) {
  LLVMAction* native = start("onOrder");
  ZavuvivivuAction* worker = action("worker");
  builder_->spawn(instance_, worker, {slot(1), LLVMBuilder::getFloat64(2.0), LLVMBuilder::getInt1(true), instance_},
                  action("onOrder"), 8, {}, {});
  finish();
  EXPECT_EQ(module()->getGlobals().count(routineSymbol(worker)), 1u);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::CallBase* site = onlySite(native->getActionFunction()[s], "spawnImpl");
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(arraySize(native, s), 4u);
    EXPECT_EQ(arraySlot(native, s, site->getArgOperand(2)), 0);
    EXPECT_EQ(constantOf(site->getArgOperand(4)), 8);
    std::map<long, llvm::Value*> stored = storedSlots(native, s);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(constantOf(stored[0]), 1);
    EXPECT_EQ(constantOf(stored[1]), 0x4000000000000000) << "the float's bits";
    EXPECT_EQ(constantOf(stored[2]), 1) << "true as 1";
    EXPECT_TRUE(llvm::isa<llvm::PtrToIntInst>(stored[3]));
  }
  expectSound();
}

TEST_F(LLVMBuilderStatementsTest, SpawningAnActionWithoutParametersPassesTheArrayUngrown) {
  LLVMAction* native = start("onOrder");
  builder_->spawnTo(instance_, instance_, action("bare"), {}, action("onOrder"), 8, {}, {});
  finish();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::CallBase* site = onlySite(native->getActionFunction()[s], "spawnToImpl");
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->getArgOperand(1), instance_[s]) << "the context after the instance";
    EXPECT_EQ(arraySlot(native, s, site->getArgOperand(3)), 0);
    EXPECT_EQ(arraySize(native, s), 0u);
  }
  expectSound();
}

// --- die and throw ---

// The block that holds the only site of callee.
llvm::BasicBlock* normalBlockOf(llvm::Function* f, const std::string& callee) {
  auto* invoke = llvm::dyn_cast_or_null<llvm::InvokeInst>(onlySite(f, callee));
  return invoke != nullptr ? invoke->getNormalDest() : nullptr;
}

TEST_F(LLVMBuilderStatementsTest, DieEndsItsBlockAndCodeAfterItGoesIntoANewBlock) {
  LLVMAction* native = start("onOrder");
  builder_->die(instance_);
  EXPECT_TRUE(builder_->isInsertBlockTerminated());
  builder_->SetInsertPoint(LLVMBasicBlock::Create("after", native));
  builder_->print(null());
  finish();
  ASSERT_EQ(bodyRecords().size(), 1u) << "a stack-trace clause only";
  EXPECT_EQ(bodyRecords()[0]->action, nullptr);
  EXPECT_EQ(bodyRecords()[0]->line, 0);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::Function* f = native->getActionFunction()[s];
    auto* invoke = llvm::dyn_cast_or_null<llvm::InvokeInst>(onlySite(f, "stoppedImpl"));
    ASSERT_NE(invoke, nullptr);
    EXPECT_TRUE(invoke->doesNotReturn());
    llvm::BasicBlock* normal = normalBlockOf(f, "stoppedImpl");
    ASSERT_NE(normal, nullptr);
    EXPECT_TRUE(llvm::isa<llvm::UnreachableInst>(normal->getTerminator()));
    EXPECT_EQ(callsOf(*f, "printImpl"), 1);
  }
  expectSound();
}

TEST_F(LLVMBuilderStatementsTest, AThrowInATryScopeReachesTheCatchBlockWithTheExceptionInTheSlot) {
  LLVMAction* native = start("onOrder");
  ZavuvivivuAction* current = action("onOrder");
  LLVMBasicBlock catchBlock = LLVMBasicBlock::Create("catch", native);
  const LLVMValue exceptionSlot = builder_->getTmpCVArrayEntry(current, 0);
  builder_->throwValue(instance_, null(), current, 9, catchBlock, exceptionSlot);
  EXPECT_TRUE(builder_->isInsertBlockTerminated());
  builder_->SetInsertPoint(catchBlock);
  finish();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::Function* f = native->getActionFunction()[s];
    auto* invoke = llvm::dyn_cast_or_null<llvm::InvokeInst>(onlySite(f, "throwImpl"));
    ASSERT_NE(invoke, nullptr);
    EXPECT_TRUE(invoke->doesNotReturn());
    EXPECT_TRUE(llvm::isa<llvm::UnreachableInst>(invoke->getNormalDest()->getTerminator()));
    llvm::BasicBlock* handler = invoke->getUnwindDest();
    EXPECT_EQ(llvm::cast<llvm::LandingPadInst>(&handler->front())->getNumClauses(), 2u);
    EXPECT_EQ(handler->getTerminator()->getSuccessor(0), catchBlock[s]);
    bool stored = false;
    for (llvm::Instruction& instruction : *handler) {
      auto* store = llvm::dyn_cast<llvm::StoreInst>(&instruction);
      stored |= store != nullptr && store->getPointerOperand() == exceptionSlot[s];
    }
    EXPECT_TRUE(stored) << "the thrown object goes into the slot";
  }
  EXPECT_EQ(callsOf(*native->getActionFunction().normal, "resetProfilerStackImpl"), 0);
  EXPECT_EQ(callsOf(*native->getActionFunction().profiling, "resetProfilerStackImpl"), 1)
      << "only the profiling stream drops the unwound profiler frames";
  expectSound();
}

TEST_F(LLVMBuilderStatementsTest, AThrowOutsideATryScopeLeavesWithOneStackTraceLine) {
  LLVMAction* native = start("onOrder");
  builder_->throwValue(instance_, null(), action("onOrder"), 12, {}, {});
  ASSERT_EQ(bodyRecords().size(), 1u);
  EXPECT_EQ(bodyRecords()[0]->line, 12);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    auto* invoke = llvm::dyn_cast_or_null<llvm::InvokeInst>(onlySite(native->getActionFunction()[s], "throwImpl"));
    ASSERT_NE(invoke, nullptr);
    EXPECT_TRUE(llvm::isa<llvm::ResumeInst>(invoke->getUnwindDest()->getTerminator()));
  }
  expectSound();
}

// --- value stacks ---

TEST_F(LLVMBuilderStatementsTest, StackStoreConvertsTheValuesAndPassesIndexAndCount) {
  LLVMAction* native = start("onOrder");
  ZavuvivivuAction* current = action("onOrder");
  const LLVMValue stack = native->getLocals()[3];
  builder_->StackStore(current, stack, 2, {ZavuvivivuType::integerType, ZavuvivivuType::floatType},
                       {slot(4), LLVMBuilder::getFloat64(1.0)});
  builder_->StackStore(current, stack, 5, ZavuvivivuType::boolType, LLVMBuilder::getInt1(true));
  finish();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    std::vector<llvm::CallBase*> sites = callSites(*native->getActionFunction()[s], "stackStoreImpl");
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0]->getArgOperand(0), stack[s]);
    EXPECT_EQ(constantOf(sites[0]->getArgOperand(1)), 2);
    EXPECT_EQ(arraySlot(native, s, sites[0]->getArgOperand(2)), 0);
    EXPECT_EQ(constantOf(sites[0]->getArgOperand(3)), 2);
    EXPECT_EQ(sites[0]->getArgOperand(3)->getType(), LLVMTypes::int64_t);
    EXPECT_EQ(constantOf(sites[1]->getArgOperand(1)), 5);
    EXPECT_EQ(constantOf(sites[1]->getArgOperand(3)), 1) << "the one-value form counts one";
    EXPECT_EQ(arraySize(native, s), 2u);
  }
  expectSound();
}

TEST_F(LLVMBuilderStatementsTest, StackLoadConvertsEachSlotWithTheTypeOfItsPositionInTheStack) {
  LLVMAction* native = start("onOrder");
  const LLVMValue stack = native->getLocals()[3];
  const std::vector<ZavuvivivuType*> types{ZavuvivivuType::integerType, ZavuvivivuType::floatType,
                                           ZavuvivivuType::boolType};
  const LLVMValue instance = builder_->firstArg(native);
  LLVMBuilder::Values loaded = builder_->StackLoad(instance, stack, 1, types, 2);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].getType(), LLVMTypes::float64_t) << "position 1";
  EXPECT_EQ(loaded[1].getType(), LLVMTypes::bool_t) << "position 2";
  EXPECT_TRUE(builder_->StackLoad(instance, stack, 0, types, 0).empty()) << "count 0: no values";
  finish();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    std::vector<llvm::CallBase*> sites = callSites(*native->getActionFunction()[s], "stackLoadImpl");
    ASSERT_EQ(sites.size(), 2u) << "count 0 still asks the helper";
    EXPECT_EQ(constantOf(sites[0]->getArgOperand(2)), 1);
    EXPECT_EQ(constantOf(sites[1]->getArgOperand(2)), 0);
  }
  expectSound();
}

TEST_F(LLVMBuilderStatementsTest, TheArgumentCacheFormsUseTheStorageOfTheCacheLocal) {
  LLVMAction* native = start("onOrder");
  builder_->stackStore(native, 3, 1, {slot(9)}, {ZavuvivivuType::integerType});
  LLVMBuilder::Values loaded = builder_->stackLoad(native, 3, 1, 1, {nullptr, ZavuvivivuType::floatType});
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].getType(), LLVMTypes::float64_t);
  finish();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::CallBase* store = onlySite(native->getActionFunction()[s], "stackStoreImpl");
    llvm::CallBase* load = onlySite(native->getActionFunction()[s], "stackLoadImpl");
    ASSERT_TRUE(store != nullptr && load != nullptr);
    EXPECT_EQ(store->getArgOperand(0), native->getLocals()[3][s]);
    EXPECT_EQ(load->getArgOperand(1), native->getLocals()[3][s]);
    EXPECT_EQ(constantOf(store->getArgOperand(1)), 1);
  }
  expectSound();
}

// --- expressions ---

TEST_F(LLVMBuilderStatementsTest, TheCurrentTimeIsTheHelpersSlotAsADouble) {
  LLVMAction* native = start("onOrder");
  LLVMValue now = builder_->getCurrentTime(instance_);
  finish();
  EXPECT_EQ(now.getType(), LLVMTypes::float64_t);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    auto* cast = llvm::dyn_cast<llvm::BitCastInst>(now[s]);
    ASSERT_NE(cast, nullptr);
    EXPECT_EQ(cast->getOperand(0), onlySite(native->getActionFunction()[s], "currentTimeImpl"));
  }
  expectSound();
}

TEST_F(LLVMBuilderStatementsTest, LogAndIflogNameTheOwnerAndTheLevel) {
  LLVMAction* native = start("onOrder");
  LLVMValue enabled = builder_->iflog(instance_, shop_, 4);
  builder_->log(instance_, shop_, 5, null());
  finish();
  EXPECT_EQ(enabled.getType(), LLVMTypes::bool_t);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::CallBase* iflog = onlySite(native->getActionFunction()[s], "iflogImpl");
    llvm::CallBase* log = onlySite(native->getActionFunction()[s], "logImpl");
    ASSERT_TRUE(iflog != nullptr && log != nullptr);
    EXPECT_EQ(enabled[s], iflog);
    EXPECT_NE(symbolOf(iflog->getArgOperand(1)).find(".epl.type."), std::string::npos);
    EXPECT_EQ(constantOf(iflog->getArgOperand(2)), 4);
    EXPECT_EQ(constantOf(log->getArgOperand(2)), 5);
  }
  expectSound();
}

TEST_F(LLVMBuilderStatementsTest, ReferenceEqualityIsTheLowestBitAndTheOrderingIsUnchanged) {
  LLVMAction* native = start("onOrder");
  ZavuvivivuAction* current = action("onOrder");
  LLVMValue equal = builder_->referenceEqual(null(), null(), current, 3, instance_, {}, {});
  LLVMValue order = builder_->referenceCompare(null(), null(), current, 3, instance_, {}, {});
  finish();
  EXPECT_EQ(equal.getType(), LLVMTypes::bool_t);
  EXPECT_EQ(order.getType(), LLVMTypes::int64_t);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::CallBase* helper = onlySite(native->getActionFunction()[s], "referenceEqualImpl");
    auto* compare = llvm::dyn_cast<llvm::ICmpInst>(equal[s]);
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(compare->getPredicate(), llvm::ICmpInst::ICMP_NE);
    EXPECT_EQ(constantOf(compare->getOperand(1)), 0);
    auto* bit = llvm::dyn_cast<llvm::BinaryOperator>(compare->getOperand(0));
    ASSERT_NE(bit, nullptr);
    EXPECT_EQ(bit->getOpcode(), llvm::Instruction::And);
    EXPECT_EQ(bit->getOperand(0), helper);
    EXPECT_EQ(constantOf(bit->getOperand(1)), 1);
    EXPECT_EQ(order[s], onlySite(native->getActionFunction()[s], "referenceCompareImpl"));
  }
  expectSound();
}

// --- built-in methods ---

ZavuvivivuMethod* integerMethod(const char* name) {
  return dynamic_cast<ZavuvivivuMethod*>(ZavuvivivuType::integerType->getRoutine(name));
}

TEST_F(LLVMBuilderStatementsTest, AMethodWithoutInlineFormIsInvokedWithItsArgumentsInSlots) {
  LLVMAction* native = start("onOrder");
  ZavuvivivuMethod* abs = integerMethod("abs");
  ASSERT_NE(abs, nullptr);
  ASSERT_FALSE(abs->canGenerateLLVMIR());
  LLVMValue result = builder_->callMethod(abs, action("onOrder"), 6, instance_, {slot(-3)}, {}, {});
  finish();
  EXPECT_EQ(result.getType(), LLVMTypes::int64_t);
  EXPECT_EQ(module()->getGlobals().count(routineSymbol(abs)), 1u);
  for (unsigned s = 0; s < kStreamCount; ++s) {
    auto* invoke =
        llvm::dyn_cast_or_null<llvm::InvokeInst>(onlySite(native->getActionFunction()[s], "callMethodImpl"));
    ASSERT_NE(invoke, nullptr);
    EXPECT_EQ(invoke->getName(), "methodResult");
    EXPECT_TRUE(llvm::isa<llvm::LoadInst>(invoke->getArgOperand(0))) << "the method first";
    EXPECT_EQ(invoke->getArgOperand(1), instance_[s]);
    EXPECT_EQ(arraySlot(native, s, invoke->getArgOperand(2)), 0);
    EXPECT_EQ(constantOf(storedSlots(native, s)[0]), -3);
    EXPECT_EQ(arraySize(native, s), 1u);
  }
  expectSound();
}

TEST_F(LLVMBuilderStatementsTest, AMethodCallInATryScopeResetsTheProfilerOnlyInTheProfilingStream) {
  LLVMAction* native = start("onOrder");
  ZavuvivivuAction* current = action("onOrder");
  LLVMBasicBlock catchBlock = LLVMBasicBlock::Create("catch", native);
  builder_->callMethod(integerMethod("abs"), current, 6, instance_, {slot(-3)}, catchBlock,
                       builder_->getTmpCVArrayEntry(current, 0));
  finish();
  builder_->SetInsertPoint(catchBlock);
  finish();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    auto* invoke =
        llvm::dyn_cast_or_null<llvm::InvokeInst>(onlySite(native->getActionFunction()[s], "callMethodImpl"));
    ASSERT_NE(invoke, nullptr);
    llvm::BasicBlock* handler = invoke->getUnwindDest();
    // The prologue's stack check made the first "exceptionhandle".
    EXPECT_TRUE(handler->getName().starts_with("exceptionhandle")) << handler->getName().str();
    EXPECT_EQ(handler->getTerminator()->getSuccessor(0), catchBlock[s]);
    int resets = 0;
    for (llvm::Instruction& instruction : *handler) {
      auto* call = llvm::dyn_cast<llvm::CallInst>(&instruction);
      resets += call != nullptr && call->getCalledFunction()->getName() == "resetProfilerStackImpl";
    }
    EXPECT_EQ(resets, s == kProfilingStream ? 1 : 0) << s;
  }
  expectSound();
}

TEST_F(LLVMBuilderStatementsTest, AMethodWithAnInlineFormLeavesNoCallOfCallMethodImpl) {
  LLVMAction* native = start("onOrder");
  ZavuvivivuMethod* toFloat = integerMethod("toFloat");
  ASSERT_NE(toFloat, nullptr);
  ASSERT_TRUE(toFloat->canGenerateLLVMIR());
  builder_->callMethod(toFloat, action("onOrder"), 6, instance_, {slot(3)}, {}, {});
  finish();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    EXPECT_EQ(callsOf(*native->getActionFunction()[s], "callMethodImpl"), 0);
  }
  EXPECT_TRUE(bodyRecords().empty()) << "no landing pad either";
  expectSound();
}

// --- compiled and run ---

// What the compiled code of a run writes, read by the test.
int64_t written[2];

// An action of a monitor built with the emitters, compiled, linked, loaded
// and run on a real runner for an instance.
class CompiledStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zavuvivivu::testsupport::prepareNativeCodeOnce();
    written[0] = written[1] = 0;
    builder_.setCurrentObject(owner());
    probe_ = native_.harness.monitor->action("probe", {});
    action_ = new LLVMAction(&builder_, probe_);  // installs itself as the action's
    action_->start(&builder_, 1);
    instance_ = action_->getActionFunction().args()[0];
  }

  zavuvivivu::Monitor* owner() { return native_.harness.monitor->monitor; }
  MThread* instance() { return native_.instance(); }

  void write(int i, const LLVMValue& value) {
    builder_.CreateStore(value, builder_.createPointer(LLVMTypes::int64_ptr_t, &written[i],
                                                       i == 0 ? "test.written0" : "test.written1"));
  }
  LLVMValue object(const void* o, const char* name) { return builder_.createPointer(LLVMTypes::int8_ptr_t, o, name); }
  ZavuvivivuEPLException* exception(const char* message, const char* type) {
    return ZavuvivivuEPLException::factory(message, type, nullptr, instance());
  }

  // Ends the body, builds the module and runs the action.
  void buildAndRun() {
    if (!builder_.isInsertBlockTerminated()) builder_.CreateRetVoid();
    for (unsigned s = 0; s < kStreamCount; ++s) {
      ASSERT_EQ("", verifierComplaints(*owner()->getLLVMModule()->getModule(s))) << s;
    }
    owner()->getLLVMModule()->build(owner());
    ASSERT_NE(nullptr, probe_->llvmEntry);
    native_.runCompiled(probe_);
  }

  // A try scope around a throw of thrown: the catch block (current insertion
  // point on return) and the slot the caught exception is in.
  LLVMValue throwAndCatch(ZavuvivivuEPLException* thrown, int line) {
    LLVMBasicBlock catchBlock = LLVMBasicBlock::Create("catch", action_);
    const LLVMValue slot = builder_.getTmpCVArrayEntry(probe_, 0);
    builder_.throwValue(instance_, object(thrown, "test.thrown"), probe_, line, catchBlock, slot);
    builder_.SetInsertPoint(catchBlock);
    return builder_.CreateLoad(LLVMTypes::objectref_t, slot);
  }

  void TearDown() override { native_.harness.context->endOfPass(); }

  // An event expression of the monitor over one scripted leaf, taking
  // values values; with an `at` pattern over minutes when minutes is set.
  unsigned expression(unsigned values, bool minutes) {
    roots_.emplace_back(new testsupport::ScriptedLeaf(board_, "a"));
    zavuvivivu::EventExpressionInfo info;
    info.name = ":listen" + std::to_string(owner()->numEventExpressions());
    info.root = roots_.back().get();
    info.valueCount = values;
    if (minutes) {
      auto* construct = new ZavuvivivuAction(owner(), "::listen::construct");
      for (uint8_t b : {1, 0}) construct->code.add(b);  // minutes: one value
      actions_.emplace_back(construct);
      info.expressionAction = construct;
      info.timePatternCount = 1;
    }
    NameStore::Locker locked;
    return owner()->addEventExpression(info);
  }

  // What listeners use outlives the instance that holds them.
  testsupport::LeafBoard board_;
  std::vector<std::unique_ptr<ZavuvivivuAction>> actions_;
  std::vector<std::unique_ptr<zavuvivivu::EventExpressionNode>> roots_;
  testsupport::NativeRun native_;
  LLVMBuilder builder_;
  ZavuvivivuAction* probe_ = nullptr;
  LLVMAction* action_ = nullptr;
  LLVMValue instance_;
};

TEST_F(CompiledStatementsTest, AThrowInATryScopeArrivesInTheCatchBlockWithTheThrownObject) {
  ZavuvivivuEPLException* thrown = exception("boom", "TestException");
  const LLVMValue caught = throwAndCatch(thrown, 5);
  write(0, builder_.castToZavuvivivuValue(ZavuvivivuType::stringType, caught));
  buildAndRun();
  EXPECT_EQ(reinterpret_cast<int64_t>(thrown), written[0]);
}

TEST_F(CompiledStatementsTest, AThrowOutsideATryScopeLeavesTheRunAsTheThrownObject) {
  ZavuvivivuEPLException* thrown = exception("boom", "TestException");
  builder_.throwValue(instance_, object(thrown, "test.thrown"), probe_, 17, {}, {});
  try {
    buildAndRun();
    ADD_FAILURE() << "nothing raised";
  } catch (const InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>& e) {
    EXPECT_EQ(thrown, e.getPayload());
    EXPECT_STREQ("boom", e.what());
  }
}

TEST_F(CompiledStatementsTest, AnArithmeticExceptionCaughtAroundAComparisonPassesTheFilter) {
  const LLVMValue caught = throwAndCatch(exception("Integer divide by zero", "ArithmeticException"), 5);
  builder_.checkCompareException(caught, probe_, 6, instance_, {}, {});
  write(0, LLVMBuilder::getInt64(1));
  buildAndRun();
  EXPECT_EQ(1, written[0]) << "the code after the filter ran";
}

TEST_F(CompiledStatementsTest, AnyOtherExceptionCaughtAroundAComparisonIsRaisedAgain) {
  const LLVMValue caught = throwAndCatch(exception("bad", "IllegalArgumentException"), 5);
  builder_.checkCompareException(caught, probe_, 6, instance_, {}, {});
  write(0, LLVMBuilder::getInt64(1));
  try {
    buildAndRun();
    ADD_FAILURE() << "nothing raised";
  } catch (const InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>& e) {
    EXPECT_STREQ("IllegalArgumentException", e.getType());
    EXPECT_STREQ("bad", e.what());
  }
  EXPECT_EQ(0, written[0]);
}

TEST_F(CompiledStatementsTest, ValueStacksTakeAndGiveBackNativeValues) {
  // The stack: four slots, whose base pointer the code reaches by address.
  ZavuvivivuValue slots[4] = {};
  ZavuvivivuValue* base = slots;
  const LLVMValue stack = object(&base, "test.stack");
  builder_.StackStore(probe_, stack, 1, {ZavuvivivuType::floatType, ZavuvivivuType::boolType},
                      {LLVMBuilder::getFloat64(2.5), LLVMBuilder::getInt1(true)});
  const std::vector<ZavuvivivuType*> types{ZavuvivivuType::integerType, ZavuvivivuType::floatType,
                                           ZavuvivivuType::boolType, ZavuvivivuType::integerType};
  LLVMBuilder::Values loaded = builder_.StackLoad(instance_, stack, 1, types, 2);
  write(0, builder_.castToZavuvivivuValue(ZavuvivivuType::floatType, loaded[0]));
  write(1, builder_.castToZavuvivivuValue(ZavuvivivuType::boolType, loaded[1]));
  buildAndRun();
  EXPECT_EQ(2.5, slots[1].f);
  EXPECT_EQ(1, slots[2].i);
  EXPECT_EQ(0, slots[0].i) << "nothing before the index";
  ZavuvivivuValue back;
  back.i = written[0];
  EXPECT_EQ(2.5, back.f);
  EXPECT_EQ(1, written[1]);
}

// Native code raises what the interpreter's STACKLOAD raises for a missing
// buffer, instead of reading through a null pointer.
TEST_F(CompiledStatementsTest, LoadingFromANullValueStackRaisesNullObjectReference) {
  ZavuvivivuValue* base = nullptr;
  builder_.StackLoad(instance_, object(&base, "test.stack"), 0, {ZavuvivivuType::integerType}, 1);
  try {
    buildAndRun();
    ADD_FAILURE() << "nothing raised";
  } catch (const InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>& e) {
    EXPECT_STREQ("Null object reference", e.what());
    EXPECT_STREQ("NullPointerException", e.getType());
  }
}

TEST_F(CompiledStatementsTest, ReferenceEqualityOfTheSameAndOfDifferentValues) {
  ZavuvivivuEPLException* a = exception("a", "T");
  ZavuvivivuEPLException* b = exception("b", "T");
  const LLVMValue same = builder_.referenceEqual(object(a, "test.a"), object(a, "test.a"), probe_, 3, instance_, {}, {});
  const LLVMValue different =
      builder_.referenceEqual(object(a, "test.a"), object(b, "test.b"), probe_, 4, instance_, {}, {});
  write(0, builder_.castToZavuvivivuValue(ZavuvivivuType::boolType, same));
  write(1, builder_.castToZavuvivivuValue(ZavuvivivuType::boolType, different));
  buildAndRun();
  EXPECT_EQ(1, written[0]);
  EXPECT_EQ(0, written[1]);
}

TEST_F(CompiledStatementsTest, ANamedListenerIsStartedForTheInstanceAndItsValueComesBack) {
  const unsigned index = expression(0, false);
  const LLVMValue listener = builder_.namedEventExpression(probe_, 3, instance_, owner(), index, {}, {}, {});
  write(0, builder_.castToZavuvivivuValue(ZavuvivivuType::stringType, listener));
  buildAndRun();
  auto* value = reinterpret_cast<zavuvivivu::ZavuvivivuListener::ForEventExpression*>(written[0]);
  ASSERT_NE(nullptr, value);
  EXPECT_EQ(1u, instance()->listenerCount());
  EXPECT_TRUE(instance()->hasListener(value->getExpression()));
  EXPECT_EQ(1, board_.registeredCount("a"));
}

TEST_F(CompiledStatementsTest, AListenersArgumentsReachItThroughTheArray) {
  // An `at` value of 60 minutes is refused with that value in the message.
  const unsigned index = expression(1, true);
  builder_.anonymousEventExpression(probe_, 3, instance_, owner(), index, {LLVMBuilder::getInt64(60)}, {}, {});
  try {
    buildAndRun();
    ADD_FAILURE() << "nothing raised";
  } catch (const InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>& e) {
    EXPECT_STREQ("Invalid minutes value specified in at operator: 60", e.what());
  }
  EXPECT_EQ(0u, instance()->listenerCount());
}

// What the query builder of the compiled test was given.
std::vector<ZavuvivivuValue> queryInputs;

zavuvivivu::esq::Flow* recordingQuery(const zavuvivivu::esq::create::spec::Query& query) {
  queryInputs.assign(query.inputs, query.inputs + query.definition->inputs.count());
  return zavuvivivu::esq::Flow::make(*query.thread, nullptr);
}

TEST_F(CompiledStatementsTest, AStreamOfTheTypeNamedFeedsAQueryOverIt) {
  const unsigned index = expression(0, false);
  zavuvivivu::ZavuvivivuStreamType* type =
      zavuvivivu::ZavuvivivuStreamType::getStreamType(ZavuvivivuType::integerType, nullptr);
  zavuvivivu::esq::StreamQueryDefinition definition;
  definition.inputs.setCount(1);
  definition.streamType = type;
  unsigned query;
  {
    NameStore::Locker locked;
    query = zavuvivivu::esq::addStreamQueryDefinition(*owner(), definition);
  }
  // The registered copy calls a recording create function in place of the
  // network its registration built.
  zavuvivivu::esq::getStreamQueryDefinition(*owner(), query).createFactory =
      zavuvivivu::esq::StreamQueryDefinition::CreateFactory::of(&recordingQuery);
  queryInputs.clear();
  const LLVMValue stream = builder_.createStream(probe_, instance_, owner(), index, type, {}, 3, {}, {});
  const LLVMValue result = builder_.createStreamQuery(probe_, instance_, owner(), query, {type}, {stream}, 4, {}, {});
  write(0, builder_.castToZavuvivivuValue(type, stream));
  write(1, builder_.castToZavuvivivuValue(type, result));
  buildAndRun();
  auto* made = reinterpret_cast<zavuvivivu::ZavuvivivuStream*>(written[0]);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(static_cast<ZavuvivivuType*>(type), made->getType()) << "the type symbol is the type itself";
  EXPECT_EQ(1u, instance()->getStreamEventListenerCount());
  ASSERT_EQ(1u, queryInputs.size());
  EXPECT_EQ(made, queryInputs[0].o) << "the query's input in slot form";
  auto* out = reinterpret_cast<zavuvivivu::ZavuvivivuStream*>(written[1]);
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(static_cast<ZavuvivivuType*>(type), out->getType());
}

}  // namespace
}  // namespace com::veloq
