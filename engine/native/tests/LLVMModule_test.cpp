#include "native/LLVMModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Target/TargetMachine.h>

#include <cmath>
#include <memory>
#include <string>

#include "NativeTestIR.h"
#include "native/LLVMAction.h"
#include "native/LLVMBuilder.h"
#include "native/LLVMExternal.h"
#include "native/Mangler.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/ScopedEnvironmentVariable.h"
#include "testsupport/ScratchDirectory.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq {
namespace {

using logging::LoggingService;
using nativetest::LogCapture;
using zavuvivivu::testsupport::ScopedEnvironmentVariable;
using zavuvivivu::testsupport::filesIn;
using zavuvivivu::testsupport::ScratchDirectory;

struct MangleCase {
  std::string text;
  unsigned index;
  bool escape;
  std::string symbol;
};

class ManglerTest : public ::testing::TestWithParam<MangleCase> {};

TEST_P(ManglerTest, EscapesAndPrefixes) {
  const MangleCase& c = GetParam();
  EXPECT_EQ(c.symbol, Mangler::mangle(c.text, c.index, c.escape));
}

INSTANTIATE_TEST_SUITE_P(
    Symbols, ManglerTest,
    ::testing::Values(MangleCase{"Shop.onOrder.::engine", 1, true, ".epl.normal.Shop.onOrder._3A__3A_engine"},
                      MangleCase{"Shop.onOrder.::engine", 2, true, ".epl.profiling.Shop.onOrder._3A__3A_engine"},
                      MangleCase{"a_b", 0, true, "a_5F_b"},
                      // Underscores put in for a colon are not escaped again.
                      MangleCase{"_:", 0, true, "_5F__3A_"},
                      MangleCase{"f( a, b ) <x> [y]", 0, true, "f_28__20_a_2C__20_b_20__29__20__3C_x_3E__20__5B_y_5D_"},
                      MangleCase{"a_b:c", 1, false, "a_b:c"},
                      MangleCase{"", 2, true, ".epl.profiling."}));

TEST(LLVMModuleNamesTest, MangleNameChoosesThePrefixByStream) {
  EXPECT_EQ("a_5F_b", LLVMModule::mangleName("a_b", true, true, false));
  EXPECT_EQ(".epl.normal.a_5F_b", LLVMModule::mangleName("a_b", false, true, true));
  EXPECT_EQ(".epl.profiling.a_5F_b", LLVMModule::mangleName("a_b", true, true, true));
  EXPECT_EQ("a_b", LLVMModule::mangleName("a_b", false, false, false));
}

class LLVMModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { nativetest::initialiseOnce(); }
  ScopedEnvironmentVariable keep_{"VQ_CREATE_LLVM_TMP_FILES", std::nullopt};
};

TEST_F(LLVMModuleTest, TheTargetMachinesLayoutIsTheModulesLayout) {
  ASSERT_NE(nullptr, LLVMModule::targetMachine());
  EXPECT_EQ(std::string(LLVMModule::dataLayoutStr), LLVMModule::targetMachine()->createDataLayout().getStringRepresentation());
  EXPECT_TRUE(LLVMModule::targetMachine()->isPositionIndependent());
  LLVMModule module("Shop");
  EXPECT_EQ("Shop.normal", module.getModule(kNormalStream)->getModuleIdentifier());
  EXPECT_EQ(std::string(LLVMModule::dataLayoutStr), module.getModule(kNormalStream)->getDataLayoutStr());
  EXPECT_EQ("Shop.profiling", module.getModule(kProfilingStream)->getModuleIdentifier());
  EXPECT_EQ(LLVMModule::targetTripleStr, module.getModule(kProfilingStream)->getTargetTriple());
}

// The maths library is compiled once at initialisation; its routines carry
// the registered names and compute what libm computes.
TEST_F(LLVMModuleTest, TheMathsLibraryIsLoadedUnderItsRegisteredNames) {
  struct Case {
    const char* name;
    double (*expected)(double);
    double argument;
  } cases[] = {{".clang.__ieee754_exp", std::exp, 1.5},    {".clang.__ieee754_log", std::log, 2.5},
               {".clang.__ieee754_log10", std::log10, 1000}, {".clang.__fd_sin", std::sin, 0.5},
               {".clang.__fd_cos", std::cos, 0.5},          {".clang.__fd_tan", std::tan, 0.5},
               {".clang.__ieee754_asin", std::asin, 0.25},  {".clang.__ieee754_acos", std::acos, 0.25},
               {".clang.__fd_atan", std::atan, 3.0}};
  for (const Case& c : cases) {
    auto* routine = reinterpret_cast<double (*)(double)>(::dlsym(RTLD_DEFAULT, c.name));
    ASSERT_NE(nullptr, routine) << c.name;
    EXPECT_DOUBLE_EQ(c.expected(c.argument), routine(c.argument)) << c.name;
  }
  auto* atan2 = reinterpret_cast<double (*)(double, double)>(::dlsym(RTLD_DEFAULT, ".clang.__ieee754_atan2"));
  ASSERT_NE(nullptr, atan2);
  EXPECT_DOUBLE_EQ(std::atan2(1.0, -2.0), atan2(1.0, -2.0));
  // Each registered maths entry knows where its routine was loaded.
  EXPECT_EQ(10u, globalClangFunctions.size());
  for (LLVMClangFunction* entry : globalClangFunctions) {
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, entry->getName().c_str()), entry->getAddress()) << entry->getName();
  }
  ASSERT_NE(nullptr, LLVMModule::clangModule());
  const llvm::Function* exp = LLVMModule::clangModule()->getFunction(".clang.__ieee754_exp");
  ASSERT_NE(nullptr, exp);
  EXPECT_TRUE(exp->hasFnAttribute(llvm::Attribute::AlwaysInline));
}

// Engine addresses reach the code through the symbol-table object linked
// in at every load.
TEST_F(LLVMModuleTest, CompiledCodeReadsEngineAddressesFromTheSymbolTable) {
  LLVMModule module("symbols");
  llvm::Module& ir = *module.getModule(kNormalStream);
  static int engineObject = 0;
  LLVMGlobalVariable symbol = module.lookupOrAddSymbol(".epl.type.Shop", nativetest::ptr(), &engineObject, true);
  auto* function = llvm::Function::Create(llvm::FunctionType::get(nativetest::ptr(), false),
                                          llvm::GlobalValue::ExternalLinkage, "whereIsShop", ir);
  llvm::IRBuilder<> b(llvm::BasicBlock::Create(nativetest::context(), "entry", function));
  b.CreateRet(b.CreateLoad(nativetest::ptr(), symbol.normal));
  nativetest::defineConstant(ir, "answer", 42);
  ASSERT_FALSE(llvm::verifyModule(ir, &llvm::errs()));

  void* library = LLVMModule::compileToDLL("symbols", {&ir}, "src", 3, nullptr, "t", module.getGlobals());
  ASSERT_NE(nullptr, library);
  auto* where = reinterpret_cast<void* (*)()>(::dlsym(library, "whereIsShop"));
  auto* answer = reinterpret_cast<int64_t (*)()>(::dlsym(library, "answer"));
  ASSERT_NE(nullptr, where);
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(&engineObject, where());
  EXPECT_EQ(42, answer());
  ::dlclose(library);
}

// Calls of the registered maths names are served by the imported maths
// module (inlined), without a library symbol of the module's own.
TEST_F(LLVMModuleTest, MathsCallsAreInlinedFromTheMathsModule) {
  LLVMModule module("maths");
  llvm::Module& ir = *module.getModule(kNormalStream);
  auto* sinType = llvm::FunctionType::get(nativetest::f64(), {nativetest::f64()}, false);
  llvm::Function* sin = llvm::Function::Create(sinType, llvm::GlobalValue::ExternalLinkage, ".clang.__fd_sin", ir);
  auto* function = llvm::Function::Create(sinType, llvm::GlobalValue::ExternalLinkage, "useSin", ir);
  llvm::IRBuilder<> b(llvm::BasicBlock::Create(nativetest::context(), "entry", function));
  b.CreateRet(b.CreateCall(sin, {function->getArg(0)}));

  void* library = LLVMModule::compileToDLL("maths", {&ir}, "", 0, nullptr, "t", {});
  auto* useSin = reinterpret_cast<double (*)(double)>(::dlsym(library, "useSin"));
  ASSERT_NE(nullptr, useSin);
  EXPECT_DOUBLE_EQ(std::sin(0.75), useSin(0.75));
  for (const llvm::Instruction& instruction : llvm::instructions(*ir.getFunction("useSin"))) {
    if (const auto* call = llvm::dyn_cast<llvm::CallBase>(&instruction)) {
      EXPECT_NE(".clang.__fd_sin", call->getCalledOperand()->getName().str());
    }
  }
  ::dlclose(library);
}

TEST_F(LLVMModuleTest, TheLibraryFileIsRemovedOnceLoadedUnlessKept) {
  ScratchDirectory work("llvmmodule_work");
  ScopedEnvironmentVariable veloqWork("VELOQ_WORK", work.path());
  for (bool keep : {false, true}) {
    std::optional<ScopedEnvironmentVariable> keepFiles;
    if (keep) keepFiles.emplace("VQ_CREATE_LLVM_TMP_FILES", "1");
    LLVMModule module(keep ? "kept" : "removed");
    nativetest::defineConstant(*module.getModule(kNormalStream), "seven", 7);
    void* library = LLVMModule::compileToDLL(keep ? "kept" : "removed", {module.getModule(kNormalStream)}, "", 0, nullptr,
                                             "t", {});
    ASSERT_NE(nullptr, library);
    std::vector<std::string> libraries;
    for (const std::string& folder : filesIn(work.path()))
      for (const std::string& file : filesIn(work.path() + "/" + folder))
        if (file.find(".so.") != std::string::npos) libraries.push_back(file);
    if (keep) {
      ASSERT_EQ(1u, libraries.size());
      EXPECT_EQ(0u, libraries[0].rfind("tkept.so.", 0)) << libraries[0];
    } else {
      EXPECT_TRUE(libraries.empty());
    }
    ::dlclose(library);
  }
}

// Two objects defining one symbol fail to link in both attempts.
TEST_F(LLVMModuleTest, ALinkerFailureIsRetriedOnceThenReported) {
  ScratchDirectory work("llvmmodule_clash");
  ScopedEnvironmentVariable veloqWork("VELOQ_WORK", work.path());
  LogCapture log;
  LLVMModule module("clash");
  nativetest::defineConstant(*module.getModule(kNormalStream), "twice", 1);
  nativetest::defineConstant(*module.getModule(kProfilingStream), "twice", 2);
  try {
    LLVMModule::compileToDLL("clash", {module.getModule(kNormalStream), module.getModule(kProfilingStream)}, "", 0, nullptr, "t", {});
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("linker failed", e.what());
  }
  const auto errors = log.startingWith("linker failed with exitcode= 1: ");
  ASSERT_EQ(2u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("(retrying)"));
  EXPECT_NE(std::string::npos, errors[0].find("twice"));
  EXPECT_EQ(1u, log.at(LoggingService::FATAL).size());
  // Neither attempt leaves its library file behind.
  for (const std::string& folder : filesIn(work.path())) EXPECT_TRUE(filesIn(work.path() + "/" + folder).empty());
}

// A library that needs a symbol nobody defines links but cannot be loaded.
TEST_F(LLVMModuleTest, ALoadFailureIsRetriedOnceThenReported) {
  LogCapture log;
  LLVMModule module("unbound");
  llvm::Module& ir = *module.getModule(kNormalStream);
  llvm::Function* missing = llvm::Function::Create(llvm::FunctionType::get(nativetest::i64(), false),
                                                   llvm::GlobalValue::ExternalLinkage, "noSuchEngineHelper", ir);
  auto* function = llvm::Function::Create(llvm::FunctionType::get(nativetest::i64(), false),
                                          llvm::GlobalValue::ExternalLinkage, "callsMissing", ir);
  llvm::IRBuilder<> b(llvm::BasicBlock::Create(nativetest::context(), "entry", function));
  b.CreateRet(b.CreateCall(missing));
  try {
    LLVMModule::compileToDLL("unbound", {&ir}, "", 0, nullptr, "t", {});
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("could not load llvm-compiled library", e.what());
  }
  const auto errors = log.at(LoggingService::ERROR);
  ASSERT_EQ(2u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("(retrying)"));
  EXPECT_NE(std::string::npos, errors[1].find("noSuchEngineHelper"));
  EXPECT_EQ(2u, log.at(LoggingService::FATAL).size());
}

TEST_F(LLVMModuleTest, SerialisedModulesComeBackAndLinkOnlyWhatIsNeeded) {
  LLVMModule dependency("Dependency");
  nativetest::defineConstant(*dependency.getModule(kNormalStream), "used", 5);
  nativetest::defineConstant(*dependency.getModule(kNormalStream), "unused", 6);
  const std::string& bitcode = dependency.getSerialised(false);
  ASSERT_FALSE(bitcode.empty());
  EXPECT_EQ(&bitcode, &dependency.getSerialised(false));  // written once
  std::unique_ptr<llvm::Module> copy = dependency.getDeserialised(false);
  ASSERT_NE(nullptr, copy);
  ASSERT_NE(nullptr, copy->getFunction("used"));

  llvm::Module user("user", nativetest::context());
  llvm::Function::Create(llvm::FunctionType::get(nativetest::i64(), false), llvm::GlobalValue::ExternalLinkage, "used",
                         user);
  EXPECT_FALSE(LLVMModule::link(user, std::move(copy)));
  ASSERT_NE(nullptr, user.getFunction("used"));
  EXPECT_FALSE(user.getFunction("used")->isDeclaration());
  EXPECT_TRUE(user.getFunction("used")->hasAvailableExternallyLinkage());
  EXPECT_EQ(nullptr, user.getFunction("unused"));
}

class FakeOwnerTest : public LLVMModuleTest {
 protected:
  void SetUp() override {
    zavuvivivu::NameStore::makingBuiltins = false;
    zavuvivivu::NameStore::Locker locked;
    owner = new zavuvivivu::testsupport::FakeType("Shop", zavuvivivu::NameStore::root);
  }
  void TearDown() override {
    zavuvivivu::NameStore::Locker locked;
    delete owner;
  }
  // An action of the owner, without native code.
  zavuvivivu::ZavuvivivuAction* addAction(const char* name) {
    vqtl::Vector<zavuvivivu::ZavuvivivuType*> noTypes;
    vqtl::Vector<std::string> noNames;
    auto* action = new zavuvivivu::ZavuvivivuAction(owner, name, nullptr, noTypes, noNames, true, false);
    EXPECT_TRUE(owner->addAction(action));
    return action;
  }
  zavuvivivu::testsupport::FakeType* owner = nullptr;
};

TEST_F(FakeOwnerTest, ATypeWithoutActionsGetsNoLibraryAndLosesItsModules) {
  auto* module = new LLVMModule("Shop");
  owner->setLLVMModule(module);
  module->build(owner);
  EXPECT_EQ(nullptr, module->getLibrary());
  EXPECT_EQ(nullptr, module->getModule(kNormalStream));
  EXPECT_EQ(nullptr, module->getModule(kProfilingStream));
  EXPECT_TRUE(module->getSerialised(false).empty());
  EXPECT_EQ(nullptr, module->getDeserialised(true));
}

// Actions without native code keep no entries; the library is still made
// for the type.
TEST_F(FakeOwnerTest, ActionsWithoutNativeCodeStayUnbound) {
  zavuvivivu::ZavuvivivuAction* interpreted = addAction("interpreted");
  auto* module = new LLVMModule("Shop");
  owner->setLLVMModule(module);
  nativetest::defineEntry(*module->getModule(kNormalStream), ".epl.normal.Shop.interpreted._3A__3A_engine", 1);
  module->build(owner);
  EXPECT_NE(nullptr, module->getLibrary());
  EXPECT_EQ(nullptr, interpreted->llvmEntry);
  EXPECT_EQ(nullptr, interpreted->llvmProfilingEntry);
  // The optimised modules stay for the types that import them.
  EXPECT_NE(nullptr, module->getModule(kNormalStream));
  EXPECT_FALSE(module->getSerialised(false).empty());
}

// The builder's module for the owner, with native actions whose bodies the
// test writes: the engine entry stores its stream's number (1 normal, 2
// profiling) into the first argument slot. The module's check function and
// the personality are left out: they need the run-time support.
class NativeActionsTest : public FakeOwnerTest {
 protected:
  LLVMModule* startModule() {
    builder_.setCurrentObject(owner);
    LLVMModule* module = owner->getLLVMModule();
    for (unsigned s = 0; s < kStreamCount; ++s) module->getCheckFunction()[s]->eraseFromParent();
    return module;
  }
  // The entry stores base + its stream's number.
  zavuvivivu::ZavuvivivuAction* addNativeAction(const char* name, bool withEntryBodies = true, int64_t base = 0) {
    zavuvivivu::ZavuvivivuAction* action = addAction(name);
    auto* native = new LLVMAction(&builder_, action);  // installs itself as the action's
    for (unsigned s = 0; s < kStreamCount; ++s) {
      llvm::Function* body = native->getActionFunction()[s];
      body->setPersonalityFn(nullptr);
      llvm::IRBuilder<> b(llvm::BasicBlock::Create(nativetest::context(), "entry", body));
      b.CreateRetVoid();
      llvm::Function* entry = native->getEngineFunction()[s];
      entry->setPersonalityFn(nullptr);
      if (!withEntryBodies && s == kProfilingStream) {
        entry->eraseFromParent();
        continue;
      }
      b.SetInsertPoint(llvm::BasicBlock::Create(nativetest::context(), "entry", entry));
      b.CreateStore(b.getInt64(base + s + 1), entry->getArg(1));
      b.CreateRetVoid();
    }
    return action;
  }
  LLVMBuilder builder_;
};

TEST_F(NativeActionsTest, BuildingBindsEveryNativeActionToItsTwoEntries) {
  LLVMModule* module = startModule();
  zavuvivivu::ZavuvivivuAction* onOrder = addNativeAction("onOrder");
  zavuvivivu::ZavuvivivuAction* interpreted = addAction("interpreted");
  LogCapture log;
  module->build(owner);
  ASSERT_NE(nullptr, module->getLibrary());
  ASSERT_NE(nullptr, onOrder->llvmEntry);
  ASSERT_NE(nullptr, onOrder->llvmProfilingEntry);
  EXPECT_EQ(::dlsym(module->getLibrary(), ".epl.normal.Shop.onOrder._3A__3A_engine"),
            reinterpret_cast<void*>(onOrder->llvmEntry));
  zavuvivivu::ZavuvivivuValue slots[1];
  slots[0].i = 0;
  onOrder->llvmEntry(nullptr, slots);
  EXPECT_EQ(1, slots[0].i);
  onOrder->llvmProfilingEntry(nullptr, slots);
  EXPECT_EQ(2, slots[0].i);
  EXPECT_EQ(nullptr, interpreted->llvmEntry);
  EXPECT_TRUE(log.contains("DLSym: .epl.normal.Shop.onOrder._3A__3A_engine for Shop.onOrder.::engine got fn"));
}

// Hidden actions of one owner share names (each stream query has its own
// "::projection::"): each must still be bound to its own code, not to the
// first one of that name.
TEST_F(NativeActionsTest, ActionsOfOneNameEachRunTheirOwnEntries) {
  LLVMModule* module = startModule();
  zavuvivivu::ZavuvivivuAction* first = addNativeAction("::projection::", true, 10);
  zavuvivivu::ZavuvivivuAction* second = addNativeAction("::projection::", true, 20);
  module->build(owner);
  ASSERT_NE(nullptr, module->getLibrary());
  EXPECT_EQ(".epl.normal.Shop._3A__3A_projection_3A__3A_._3A__3A_engine",
            first->llvmAction->getEngineSymbol(kNormalStream));
  EXPECT_NE(first->llvmAction->getEngineSymbol(kNormalStream), second->llvmAction->getEngineSymbol(kNormalStream));
  struct Case {
    zavuvivivu::ZavuvivivuAction* action;
    int64_t normal;
    int64_t profiling;
  };
  for (const Case& c : {Case{first, 11, 12}, Case{second, 21, 22}}) {
    ASSERT_NE(nullptr, c.action->llvmEntry);
    ASSERT_NE(nullptr, c.action->llvmProfilingEntry);
    zavuvivivu::ZavuvivivuValue slots[1];
    c.action->llvmEntry(nullptr, slots);
    EXPECT_EQ(c.normal, slots[0].i);
    c.action->llvmProfilingEntry(nullptr, slots);
    EXPECT_EQ(c.profiling, slots[0].i);
  }
}

TEST_F(NativeActionsTest, AMissingEntryIsAnError) {
  LLVMModule* module = startModule();
  addNativeAction("onOrder", false);
  LogCapture log;
  try {
    module->build(owner);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("Could not load library, missing symbol", e.what());
  }
  EXPECT_TRUE(log.contains("Could not load library, no symbol .epl.profiling.Shop.onOrder._3A__3A_engine"));
  EXPECT_NE(nullptr, module->getLibrary());  // the library stays with its module
}

// IR the verifier refuses (here a block without terminator) would end the
// process inside code generation: it fails the build with a clear error and
// nothing is compiled or bound.
TEST_F(NativeActionsTest, UnsoundIRFailsTheBuildInsteadOfReachingCodeGeneration) {
  LLVMModule* module = startModule();
  zavuvivivu::ZavuvivivuAction* onOrder = addNativeAction("onOrder");
  llvm::Function* body = LLVMAction::getLLVMAction(onOrder)->getActionFunction()[kNormalStream];
  llvm::BasicBlock::Create(nativetest::context(), "open", body);
  LogCapture log;
  try {
    module->build(owner);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string("Native code of ") + owner->getFullName() + " failed verification", e.what());
  }
  EXPECT_TRUE(log.contains("is not sound"));
  EXPECT_EQ(nullptr, module->getLibrary());
  EXPECT_EQ(nullptr, onOrder->llvmEntry);
}

struct TimingCase {
  uint32_t limit;
  unsigned long took;
  uint32_t limitAfter;
};

class ExceptionTableTimingTest : public ::testing::TestWithParam<TimingCase> {
 protected:
  static unsigned long took;
  static int calls;
  static unsigned long measure() {
    ++calls;
    return took;
  }
};
unsigned long ExceptionTableTimingTest::took = 0;
int ExceptionTableTimingTest::calls = 0;

// The limit+1-th load since the last timing times two exceptions and scales
// the limit by the first one's time.
TEST_P(ExceptionTableTimingTest, TheLoadPastTheLimitTimesAndScales) {
  const TimingCase& c = GetParam();
  LLVMModule::exceptionTableRegisteredCount = 0;
  LLVMModule::exceptionTableRegisteredCountLimit = c.limit;
  took = c.took;
  calls = 0;
  for (uint32_t i = 0; i < c.limit; ++i) LLVMModule::countLoadedLibrary(measure);
  EXPECT_EQ(0, calls);
  EXPECT_EQ(c.limit, LLVMModule::exceptionTableRegisteredCount);
  LLVMModule::countLoadedLibrary(measure);
  EXPECT_EQ(2, calls);
  EXPECT_EQ(0u, LLVMModule::exceptionTableRegisteredCount);
  EXPECT_EQ(c.limitAfter, LLVMModule::exceptionTableRegisteredCountLimit);
  LLVMModule::exceptionTableRegisteredCountLimit = 100;
}

INSTANTIATE_TEST_SUITE_P(Limits, ExceptionTableTimingTest,
                         ::testing::Values(TimingCase{100, 0, 200}, TimingCase{100, 49, 200}, TimingCase{100, 50, 100},
                                           TimingCase{100, 500, 100}, TimingCase{100, 501, 50},
                                           TimingCase{50, 501, 25}, TimingCase{25, 501, 25}));

}  // namespace
}  // namespace com::veloq
