// The checker's lookup of a name used as a value, for a local: 200 locals
// declared in ten nested blocks of one action body (20 a block), each
// looked up in turn from the innermost block, as the expression rule looks
// up an identifier; against the same names found in one flat
// std::unordered_map<std::string, int>. Items are lookups.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "testsupport/CheckerFrame.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;
namespace chk = com::veloq::zavuvivivu::checker;

constexpr int kBlocks = 10;
constexpr int kPerBlock = 20;

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (int i = 0; i < kBlocks * kPerBlock; ++i) out.push_back("local" + std::to_string(i));
  return out;
}

// A checker inside an action body of an owner, with kBlocks block levels
// pushed and kPerBlock locals declared in each.
class NestedBlocks {
 public:
  explicit NestedBlocks(const std::vector<std::string>& locals) {
    vqz::NameStore::makingBuiltins = false;
    {
      vqz::NameStore::Locker lock;
      owner_ = new vqz::ZavuvivivuTypeDependent("BenchLookupOwner", vqz::NameStore::root);
    }
    pSemanticChecker ctx = frame_.ctx();
    CHECKER_PUSH(ctx, global);
    chk::enterUnit(ctx, false, nullptr, nullptr, false);
    CHECKER_PUSH(ctx, TopLevelScope);
    CHECKER_TOP(ctx, TopLevelScope)->owner = owner_;
    vqtl::Vector<vqz::ZavuvivivuType*> noTypes;
    vqtl::Vector<std::string> noNames;
    action_ = new vqz::ZavuvivivuAction(owner_, "act", nullptr, noTypes, noNames, false, false);
    CHECKER_PUSH(ctx, ActionScope);
    chk::enterAction(ctx, action_);
    CHECKER_PUSH(ctx, LocalInitialisedVars);
    CHECKER_TOP(ctx, LocalInitialisedVars)->initialised = &initialised_;
    for (int block = 0; block < kBlocks; ++block) {
      levels_.push_back(std::make_unique<chk::LocalNames>());
      CHECKER_PUSH(ctx, LocalScope);
      CHECKER_TOP(ctx, LocalScope)->locals = levels_.back().get();
      for (int i = 0; i < kPerBlock; ++i) {
        chk::declareLocalVariable(ctx, locals[static_cast<size_t>(block * kPerBlock + i)],
                                  vqz::ZavuvivivuType::integerType, true);
      }
    }
  }
  ~NestedBlocks() {
    vqz::NameStore::Locker lock;
    delete action_;
    delete owner_;
  }

  pSemanticChecker ctx() const { return frame_.ctx(); }
  ANTLR3_BASE_TREE_struct* node() const { return frame_.node(); }

 private:
  vqz::testsupport::CheckerFrame frame_;
  vqz::ZavuvivivuTypeDependent* owner_ = nullptr;
  vqz::ZavuvivivuAction* action_ = nullptr;
  vqtl::BitSet initialised_;
  std::vector<std::unique_ptr<chk::LocalNames>> levels_;
};

void BM_Ours_LookupLocalInNestedBlocks(benchmark::State& state) {
  const std::vector<std::string> locals = names();
  NestedBlocks blocks(locals);
  pSemanticChecker ctx = blocks.ctx();
  ANTLR3_BASE_TREE_struct* node = blocks.node();
  for (auto _ : state) {
    for (const std::string& name : locals) {
      vqz::ExpressionResult found = chk::lookupName(ctx, name, false, node);
      benchmark::DoNotOptimize(found.member);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(locals.size()));
}
BENCHMARK(BM_Ours_LookupLocalInNestedBlocks);

void BM_Baseline_LookupLocalInFlatMap(benchmark::State& state) {
  const std::vector<std::string> locals = names();
  std::unordered_map<std::string, int> slots;
  for (size_t i = 0; i < locals.size(); ++i) slots.emplace(locals[i], static_cast<int>(i));
  for (auto _ : state) {
    for (const std::string& name : locals) {
      auto found = slots.find(name);
      benchmark::DoNotOptimize(found->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(locals.size()));
}
BENCHMARK(BM_Baseline_LookupLocalInFlatMap);

}  // namespace

BENCHMARK_MAIN();
