// The native compiler module's one NativeCompiler, over the builder and the
// type modules, installed in the engine when the module loads.
#include "types/NativeCompiler.h"

#include "native/LLVMBuilder.h"
#include "native/LLVMModule.h"

namespace com::veloq {

namespace {

class LLVMNativeCompiler final : public NativeCompiler {
 public:
  void initialise(const zavuvivivu::NativeRuntimeConfig& config) override { LLVMBuilder::initialise(config); }
  bool initialised() override { return LLVMBuilder::initialised(); }
  void build(LLVMModule* module, zavuvivivu::ZavuvivivuTypeDependent* owner) override { module->build(owner); }
  void destroy(LLVMModule* module) override { delete module; }
};

LLVMNativeCompiler compiler;

struct Installation {
  Installation() { NativeCompiler::install(&compiler); }
} installation;

}  // namespace

}  // namespace com::veloq
