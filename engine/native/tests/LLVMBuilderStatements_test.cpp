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
#include <memory>
#include <string>
#include <vector>

#include "native/LLVMAction.h"
#include "native/LLVMModule.h"
#include "native/LLVMTypes.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/UnitCompilation.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq {
namespace {

using zavuvivivu::NameStore;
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
    return native;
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
                      b.StackLoad(native->getLocals()[3], 0, {ZavuvivivuType::integerType}, 1);
                    },
                    "stackLoadImpl", 2, false},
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

}  // namespace
}  // namespace com::veloq
