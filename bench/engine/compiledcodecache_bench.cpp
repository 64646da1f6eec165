// Compiling the native module of a 200-action monitor when the compiled-code
// cache holds its objects (warm: the objects are linked and loaded) against
// a compilation that misses (cold: every module is optimised and emitted
// too). Both sides build the same IR first, as an injection's code
// generator does: each action an entry that loops over its argument, in
// both streams. The monitor's IR is written through the LLVM API here
// because the code generator over the real builder does not exist yet; the
// modules carry no loop checks (no owning type).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "native/LLVMModule.h"
#include "native/Mangler.h"
#include "core/ZavuvivivuConfig.h"

namespace {

using com::veloq::LLVMModule;
using com::veloq::Mangler;

constexpr int kActions = 200;

// i64 entry(ptr %inst, i64 %n): the sum of i * i for i below n.
void defineAction(llvm::Module& module, const std::string& name) {
  llvm::LLVMContext& context = module.getContext();
  llvm::Type* i64 = llvm::Type::getInt64Ty(context);
  auto* function = llvm::Function::Create(
      llvm::FunctionType::get(i64, {llvm::PointerType::getUnqual(context), i64}, false),
      llvm::GlobalValue::ExternalLinkage, name, module);
  auto* entry = llvm::BasicBlock::Create(context, "entry", function);
  auto* loop = llvm::BasicBlock::Create(context, "loop", function);
  auto* exit = llvm::BasicBlock::Create(context, "exit", function);
  llvm::IRBuilder<> b(entry);
  b.CreateCondBr(b.CreateICmpSGT(function->getArg(1), b.getInt64(0)), loop, exit);
  b.SetInsertPoint(loop);
  llvm::PHINode* i = b.CreatePHI(i64, 2, "i");
  llvm::PHINode* sum = b.CreatePHI(i64, 2, "sum");
  llvm::Value* nextSum = b.CreateAdd(sum, b.CreateMul(i, i));
  llvm::Value* next = b.CreateAdd(i, b.getInt64(1));
  i->addIncoming(b.getInt64(0), entry);
  i->addIncoming(next, loop);
  sum->addIncoming(b.getInt64(0), entry);
  sum->addIncoming(nextSum, loop);
  b.CreateCondBr(b.CreateICmpSLT(next, function->getArg(1)), loop, exit);
  b.SetInsertPoint(exit);
  llvm::PHINode* result = b.CreatePHI(i64, 2, "result");
  result->addIncoming(b.getInt64(0), entry);
  result->addIncoming(nextSum, loop);
  b.CreateRet(result);
}

// The monitor's module pair, compiled from source; returns the library.
void* injectMonitor(const std::string& source) {
  LLVMModule module("Bench");
  for (int i = 0; i < kActions; ++i) {
    const std::string text = "Bench.a" + std::to_string(i) + ".::engine";
    defineAction(*module.getModule(com::veloq::kNormalStream), Mangler::mangle(text, 1, true));
    defineAction(*module.getModule(com::veloq::kProfilingStream), Mangler::mangle(text, 2, true));
  }
  static unsigned builds = 0;
  return LLVMModule::compileToDLL("Bench", {module.getModule(com::veloq::kNormalStream), module.getModule(com::veloq::kProfilingStream)}, source.data(),
                                  source.size(), nullptr, std::to_string(++builds), {});
}

void initialiseOnce() {
  static bool done = [] {
    char pattern[] = "/tmp/vq_codecache_bench.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no scratch directory");
    com::veloq::zavuvivivu::ZavuvivivuConfig config;
    config.runtimeCacheDir = std::string(pattern) + "/cache";
    LLVMModule::initialise(config);
    return true;
  }();
  (void)done;
}

void checkedClose(benchmark::State& state, void* library) {
  using Entry = int64_t (*)(void*, int64_t);
  auto* first = reinterpret_cast<Entry>(::dlsym(library, ".epl.normal.Bench.a0._3A__3A_engine"));
  if (first == nullptr || first(nullptr, 4) != 14) state.SkipWithError("compiled code gave a wrong answer");
  ::dlclose(library);
}

void BM_Ours_WarmCache_Inject200(benchmark::State& state) {
  initialiseOnce();
  const std::string source = "monitor Bench { /* warm */ }";
  ::dlclose(injectMonitor(source));  // fills the cache
  for (auto _ : state) checkedClose(state, injectMonitor(source));
}
BENCHMARK(BM_Ours_WarmCache_Inject200)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Baseline_ColdCompile_Inject200(benchmark::State& state) {
  initialiseOnce();
  static unsigned edition = 0;  // across repetitions too: every source is new
  for (auto _ : state) {
    // A source never seen before: every module misses the cache.
    checkedClose(state, injectMonitor("monitor Bench { /* cold " + std::to_string(++edition) + " */ }"));
  }
}
BENCHMARK(BM_Baseline_ColdCompile_Inject200)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
