/*
 * Parses small functions written as textual LLVM IR, lets the loop pass put check calls into them,
 * and reads those calls back out of the changed IR. The static checkFunction ties the steps
 * together: it must point at the declaration in the parsed module before the pass runs, and
 * masksByHeader finds the inserted calls by comparing with it. Some tests go through the loop pass
 * manager; others call runOnLoop or the cost function directly, so that the loop keeps its written
 * shape. A loop's cost selects the mask in the call's third argument, and a higher cost gives a
 * smaller mask, hence more frequent checks.
 */
#include "native/LoopChecksPass.h"

#include <gtest/gtest.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Transforms/Scalar/LoopPassManager.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "NativeTestIR.h"

namespace com::veloq {
namespace {

using logging::LoggingService;

// Put in front of every parsed text, so that use() can look the function up by name in whichever
// module the test built.
constexpr const char* kCheckDeclaration = "declare i64 @.epl.normal..checkFunction.Shop(ptr, i64, i64)\n";

// Returns null after recording a non-fatal failure when the text does not parse, so callers must
// assert on the result before they dereference it.
std::unique_ptr<llvm::Module> parse(const std::string& text) {
  llvm::SMDiagnostic error;
  auto module = llvm::parseAssemblyString(std::string(kCheckDeclaration) + text, error, nativetest::context());
  if (!module) ADD_FAILURE() << error.getMessage().str();
  return module;
}

// The masks passed to the check function, by the name of the loop header
// block where each call sits.
std::map<std::string, uint64_t> masksByHeader(llvm::Function& function) {
  std::map<std::string, uint64_t> masks;
  for (llvm::Instruction& instruction : llvm::instructions(function)) {
    auto* call = llvm::dyn_cast<llvm::CallInst>(&instruction);
    // The match is by pointer, so use() must have been called for this same module. An indirect
    // call has no called function and is skipped.
    if (call == nullptr || call->getCalledFunction() != LoopChecksPass::checkFunction) continue;
    // The block name is the key: a second check call in the same block would overwrite the first.
    // The cast requires the mask to be a constant in the IR.
    masks[call->getParent()->getName().str()] = llvm::cast<llvm::ConstantInt>(call->getArgOperand(2))->getZExtValue();
  }
  return masks;
}

// Runs the pass through the new pass manager's loop adaptor (which puts
// loops in simplified form first, as the optimiser does).
void runThroughLoopManager(llvm::Function& function) {
  // The managers are declared from the innermost level outwards so that they are destroyed in the
  // reverse order; the outer ones hold proxies that refer to the inner ones.
  llvm::LoopAnalysisManager loops;
  llvm::FunctionAnalysisManager functions;
  llvm::CGSCCAnalysisManager sccs;
  llvm::ModuleAnalysisManager modules;
  llvm::PassBuilder builder;
  builder.registerModuleAnalyses(modules);
  builder.registerCGSCCAnalyses(sccs);
  builder.registerFunctionAnalyses(functions);
  builder.registerLoopAnalyses(loops);
  // Links the four managers, so that a pass on loops can obtain function analyses. This has to be
  // done before the pipeline runs.
  builder.crossRegisterProxies(loops, functions, sccs, modules);
  llvm::FunctionPassManager pipeline;
  pipeline.addPass(llvm::createFunctionToLoopPassAdaptor(LoopChecksPass()));
  pipeline.run(function, functions);
}

class LoopChecksPassTest : public ::testing::Test {
 protected:
  void use(llvm::Module& module) {
    LoopChecksPass::checkFunction = module.getFunction(".epl.normal..checkFunction.Shop");
  }
  // checkFunction is static and outlives the test, while the module it points into is owned by the
  // test body. Resetting it keeps one test's function from reaching the next.
  void TearDown() override { LoopChecksPass::checkFunction = nullptr; }
};

TEST(LoopChecksCountTest, TheMaskShrinksWithTheCost) {
  // Each non-zero mask is a power of two minus one, so a counter ANDed with it gives zero once
  // every mask + 1 values: 31 gives one in 32, 1 gives one in 2, and 0 gives every one. From cost
  // 4 upwards the mask stays 0; 64 tries a cost as large as the bit width of the type.
  const std::pair<uint64_t, uint64_t> table[] = {{0, 31}, {1, 15}, {2, 3}, {3, 1}, {4, 0}, {5, 0}, {64, 0}};
  for (const auto& [cost, count] : table) EXPECT_EQ(count, LoopChecksPass::checkCount(cost)) << cost;
}

// i from 0 to n, the body given.
std::string countedLoop(const std::string& name, const std::string& body) {
  // The single block is header and latch at once, and the body text lands between the phi and the
  // increment, so it must consist of whole instruction lines and may use %i and %inst. The exit
  // test follows the increment: with n = 3 the body sees i = 0, 1 and 2.
  return "define void @" + name + "(ptr %inst, i64 %n) {\n"
         "entry:\n  br label %loop\n"
         "loop:\n  %i = phi i64 [0, %entry], [%next, %loop]\n" + body +
         "  %next = add i64 %i, 1\n  %done = icmp eq i64 %next, %n\n  br i1 %done, label %exit, label %loop\n"
         "exit:\n  ret void\n}\n";
}

TEST_F(LoopChecksPassTest, AnInnermostLoopChecksEvery32Visits) {
  auto module = parse(countedLoop("f", ""));
  ASSERT_NE(nullptr, module);
  use(*module);
  nativetest::LogCapture log;
  llvm::Function& f = *module->getFunction("f");
  runThroughLoopManager(f);
  // verifyModule returns true when the module is broken, so false is the good result.
  EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs()));
  EXPECT_EQ((std::map<std::string, uint64_t>{{"loop", 31}}), masksByHeader(f));
  // The counter starts at 0 from outside and carries the check's result
  // around the loop.
  llvm::BasicBlock* header = nullptr;
  for (llvm::BasicBlock& block : f)
    if (block.getName() == "loop") header = &block;
  ASSERT_NE(nullptr, header);
  llvm::PHINode* counter = nullptr;
  for (llvm::PHINode& phi : header->phis())
    if (phi.getName() == "prevloopcounter") counter = &phi;
  ASSERT_NE(nullptr, counter);
  ASSERT_EQ(2u, counter->getNumIncomingValues());
  EXPECT_TRUE(llvm::isa<llvm::ConstantInt>(counter->getIncomingValueForBlock(&f.getEntryBlock())));
  // Since the header is its own latch, the value coming in from the header is the one carried
  // along the back edge. It must be the call that takes the phi as its second argument, which
  // closes the cycle from counter to check and back to counter.
  auto* check = llvm::dyn_cast<llvm::CallInst>(counter->getIncomingValueForBlock(header));
  ASSERT_NE(nullptr, check);
  EXPECT_EQ(counter, check->getArgOperand(1));
  EXPECT_EQ(f.getArg(0), check->getArgOperand(0));
  EXPECT_EQ(1u, log.startingWith("LLVM loop checks pass: Using a checkCount of 31 for loop in f which contains 0 "
                                 "subloops (or calls) (After inlining)").size());
}

TEST_F(LoopChecksPassTest, ALoopCallingRozCodeChecksEveryOtherVisit) {
  // The called name starts with ".epl.", which adds 3 to the innermost loop's cost of 0;
  // checkCount(3) is 1, one check in two visits.
  auto module = parse("declare void @.epl.normal.Other.act(ptr)\n" +
                      countedLoop("f", "  call void @.epl.normal.Other.act(ptr %inst)\n"));
  ASSERT_NE(nullptr, module);
  use(*module);
  runThroughLoopManager(*module->getFunction("f"));
  EXPECT_EQ((std::map<std::string, uint64_t>{{"loop", 1}}), masksByHeader(*module->getFunction("f")));
}

// Calls of other code (not named ".epl.") do not count.
TEST_F(LoopChecksPassTest, CallsOfHelpersDoNotCount) {
  // ".epl" without the closing dot tests the end of the prefix. Neither call adds to the cost, so
  // it stays 0 and the mask 31.
  auto module = parse("declare void @printImpl(ptr)\ndeclare void @.epl(ptr)\n" +
                      countedLoop("f", "  call void @printImpl(ptr %inst)\n  call void @.epl(ptr %inst)\n"));
  ASSERT_NE(nullptr, module);
  use(*module);
  runThroughLoopManager(*module->getFunction("f"));
  EXPECT_EQ((std::map<std::string, uint64_t>{{"loop", 31}}), masksByHeader(*module->getFunction("f")));
}

// Inner loops are done first; their check calls (".epl." functions) make
// every enclosing loop check on every visit.
TEST_F(LoopChecksPassTest, NestedLoopsCheckEveryOuterVisit) {
  auto module = parse(
      "define void @f(ptr %inst, i64 %n) {\n"
      "entry:\n  br label %outer\n"
      "outer:\n  %i = phi i64 [0, %entry], [%inext, %outerlatch]\n  br label %inner\n"
      "inner:\n  %j = phi i64 [0, %outer], [%jnext, %inner]\n  %jnext = add i64 %j, 1\n"
      "  %jdone = icmp eq i64 %jnext, %n\n  br i1 %jdone, label %outerlatch, label %inner\n"
      "outerlatch:\n  %inext = add i64 %i, 1\n  %idone = icmp eq i64 %inext, %n\n"
      "  br i1 %idone, label %exit, label %outer\n"
      "exit:\n  ret void\n}\n");
  ASSERT_NE(nullptr, module);
  use(*module);
  runThroughLoopManager(*module->getFunction("f"));
  EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs()));
  // The inner loop has cost 0 when it is handled and gets 31. Its new check call then counts 3,
  // and the outer level adds 1: cost 4, mask 0. Had the outer loop been handled first, its cost
  // would have been 1 and its mask 15.
  EXPECT_EQ((std::map<std::string, uint64_t>{{"inner", 31}, {"outer", 0}}), masksByHeader(*module->getFunction("f")));
}

// Loop infrastructure over a function that the test keeps unchanged.
struct LoopsOf {
  explicit LoopsOf(llvm::Function& f) : dominators(f), loops(dominators) {}
  // Must stay declared before loops: members are initialised in declaration order, and LoopInfo is
  // computed from the finished tree.
  llvm::DominatorTree dominators;
  llvm::LoopInfo loops;
};

// Before any instrumentation the cost is the depth of the nest below.
TEST_F(LoopChecksPassTest, TheCostOfANestIsItsDepthBelow) {
  auto module = parse(
      "define void @f(ptr %inst, i1 %cond) {\n"
      "entry:\n  br label %a\n"
      "a:\n  br label %b\n"
      "b:\n  br label %c\n"
      "c:\n  br i1 %cond, label %cbody, label %blatch\n"
      "cbody:\n  br label %c\n"
      "blatch:\n  br i1 %cond, label %b, label %alatch\n"
      "alatch:\n  br i1 %cond, label %a, label %exit\n"
      "exit:\n  ret void\n}\n");
  ASSERT_NE(nullptr, module);
  LoopsOf info(*module->getFunction("f"));
  std::map<std::string, uint64_t> costs;
  for (llvm::Loop* loop : info.loops.getLoopsInPreorder()) {
    // The flag is passed by reference and set once a call has been found, so each loop starts with
    // a fresh one.
    bool found = false;
    costs[loop->getHeader()->getName().str()] = LoopChecksPass::getSubLoopDepthCost(loop, found);
    EXPECT_FALSE(found);
  }
  EXPECT_EQ((std::map<std::string, uint64_t>{{"a", 2}, {"b", 1}, {"c", 0}}), costs);
  EXPECT_EQ(3u, LoopChecksPass::checkCount(costs["a"]));
  EXPECT_EQ(15u, LoopChecksPass::checkCount(costs["b"]));
}

// The deepest loop whose blocks show an ROZ call adds 3; the levels above
// inherit it through their + 1.
TEST_F(LoopChecksPassTest, AnRozCallCountsOnceAtTheDeepestLevel) {
  auto module = parse(
      "declare void @.epl.profiling.Other.act(ptr)\n"
      "define void @f(ptr %inst, i1 %c) {\n"
      "entry:\n  br label %a\n"
      "a:\n  br label %b\n"
      "b:\n  call void @.epl.profiling.Other.act(ptr %inst)\n  br i1 %c, label %b, label %alatch\n"
      "alatch:\n  br i1 %c, label %a, label %exit\n"
      "exit:\n  ret void\n}\n");
  ASSERT_NE(nullptr, module);
  LoopsOf info(*module->getFunction("f"));
  llvm::Loop* outer = info.loops.getLoopsInPreorder()[0];
  bool found = false;
  // Loop b costs 3 for its call, and a adds 1 for its level, giving 4. The blocks of b also belong
  // to a, so counting the call again there would give 7.
  EXPECT_EQ(4u, LoopChecksPass::getSubLoopDepthCost(outer, found));
  EXPECT_TRUE(found);
}

// Straight on a loop that is not simplified: one incoming counter per back
// edge.
TEST_F(LoopChecksPassTest, EachBackEdgeBringsItsOwnCounter) {
  // Both left and right branch back to the header. The loop manager's simplification would merge
  // these edges into one latch, so the test calls runOnLoop itself.
  auto module = parse(
      "define void @f(ptr %inst, i1 %c, i1 %d) {\n"
      "entry:\n  br label %loop\n"
      "loop:\n  br i1 %c, label %left, label %right\n"
      "left:\n  br i1 %d, label %loop, label %exit\n"
      "right:\n  br i1 %d, label %loop, label %exit\n"
      "exit:\n  ret void\n}\n");
  ASSERT_NE(nullptr, module);
  use(*module);
  LoopsOf info(*module->getFunction("f"));
  ASSERT_EQ(1u, info.loops.getLoopsInPreorder().size());
  LoopChecksPass pass;
  EXPECT_TRUE(pass.runOnLoop(info.loops.getLoopsInPreorder()[0]));
  EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs()));
  // The header was written without phis, so the first one found is the counter. Its three inputs
  // come from entry, left and right.
  llvm::PHINode* counter = &*info.loops.getLoopsInPreorder()[0]->getHeader()->phis().begin();
  EXPECT_EQ("prevloopcounter", counter->getName().str());
  EXPECT_EQ(3u, counter->getNumIncomingValues());
}

// A loop entered from two places outside it cannot carry a counter from
// its entry; it is left alone and reported, and compilation goes on.
TEST_F(LoopChecksPassTest, ALoopWithoutASinglePredecessorIsLeftAlone) {
  auto module = parse(
      "define void @f(ptr %inst, i1 %c) {\n"
      "entry:\n  br i1 %c, label %one, label %two\n"
      "one:\n  br label %loop\n"
      "two:\n  br label %loop\n"
      "loop:\n  br i1 %c, label %loop, label %exit\n"
      "exit:\n  ret void\n}\n");
  ASSERT_NE(nullptr, module);
  use(*module);
  nativetest::LogCapture log;
  LoopsOf info(*module->getFunction("f"));
  // Going through the loop manager would insert a preheader and so give the loop a single
  // predecessor; the direct call keeps both entries.
  LoopChecksPass pass;
  EXPECT_TRUE(pass.runOnLoop(info.loops.getLoopsInPreorder()[0]));
  EXPECT_TRUE(masksByHeader(*module->getFunction("f")).empty());
  EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs()));
  EXPECT_EQ(1u, log.startingWith("Cannot analyse loop in func f : predecessor = ").size());
}

// Registered at the end of the loop optimiser, the pass instruments the
// loops of the standard function pipeline.
TEST_F(LoopChecksPassTest, TheOptimisersLoopEndRunsThePass) {
  // The call to an external function keeps the optimiser from deleting the loop as having no
  // effect. Its name lacks the prefix, so the cost stays 0.
  auto module = parse("declare void @sink(i64)\n" + countedLoop("f", "  call void @sink(i64 %i)\n"));
  ASSERT_NE(nullptr, module);
  use(*module);
  llvm::LoopAnalysisManager loops;
  llvm::FunctionAnalysisManager functions;
  llvm::CGSCCAnalysisManager sccs;
  llvm::ModuleAnalysisManager modules;
  llvm::PassBuilder builder;
  // Has to come before the pipeline is built, because the builder consults its registered
  // callbacks while it assembles the passes.
  addLoopchecksFunction(builder);
  builder.registerModuleAnalyses(modules);
  builder.registerCGSCCAnalyses(sccs);
  builder.registerFunctionAnalyses(functions);
  builder.registerLoopAnalyses(loops);
  builder.crossRegisterProxies(loops, functions, sccs, modules);
  llvm::FunctionPassManager pipeline =
      builder.buildFunctionSimplificationPipeline(llvm::OptimizationLevel::O3, llvm::ThinOrFullLTOPhase::None);
  pipeline.run(*module->getFunction("f"), functions);
  EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs()));
  // The optimiser may rename or replace blocks, so header names are dropped and only the masks are
  // compared. The one-element vector also demands that exactly one block holds a check.
  std::vector<uint64_t> masks;
  for (const auto& entry : masksByHeader(*module->getFunction("f"))) masks.push_back(entry.second);
  EXPECT_EQ(std::vector<uint64_t>{31}, masks);
}

// Imported definitions (available_externally) belong to another module's
// checks.
TEST_F(LoopChecksPassTest, ImportedDefinitionsAreLeftAlone) {
  auto module = parse(countedLoop("f", ""));
  ASSERT_NE(nullptr, module);
  // Only the linkage differs from the loop that receives mask 31 in the first fixture test, so an
  // empty result here is due to the linkage alone.
  module->getFunction("f")->setLinkage(llvm::GlobalValue::AvailableExternallyLinkage);
  use(*module);
  runThroughLoopManager(*module->getFunction("f"));
  EXPECT_TRUE(masksByHeader(*module->getFunction("f")).empty());
}

}  // namespace
}  // namespace com::veloq
