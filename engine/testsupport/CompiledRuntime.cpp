#include "testsupport/CompiledRuntime.h"

#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>

#include "core/ZavuvivivuImplementation.h"
#include "native/LLVMModule.h"
#include "testsupport/CodeListing.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/RozRunner.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// Opens the cache in directory, or leaves it closed when directory is empty.
void useCache(const std::string& directory) {
  LLVMModule::closeCache();
  LLVMModule::cacheDir = directory;
  if (!directory.empty()) LLVMModule::openCache();
}

using Copies = std::map<std::string, std::array<std::unique_ptr<llvm::Module>, kStreamCount>>;

// The copies of the built modules by type name, for the outermost scope's life.
Copies& copies() {
  static Copies kept;
  return kept;
}

void keepCopies(const LLVMModule& module) {
  auto& kept = copies()[module.getName()];
  for (unsigned stream = 0; stream < kStreamCount; ++stream) {
    const llvm::Module* built = module.getModule(stream);
    kept[stream] = built != nullptr ? llvm::CloneModule(*built) : nullptr;
  }
}

}  // namespace

CompiledRuntime::CompiledRuntime(const std::string& cacheDir)
    : savedEnabled_(ZavuvivivuImplementation::llvmRuntimeEnabled.load()),
      outermost_(LLVMModule::beforeBuild != &keepCopies),
      ownCache_(!cacheDir.empty()),
      savedCacheDir_(LLVMModule::cacheDir) {
  prepareNativeCodeOnce();
  LLVMModule::beforeBuild = &keepCopies;
  if (ownCache_) useCache(cacheDir);
  ZavuvivivuImplementation::llvmRuntimeEnabled = true;
}

CompiledRuntime::~CompiledRuntime() {
  ZavuvivivuImplementation::llvmRuntimeEnabled = savedEnabled_;
  if (outermost_) {
    LLVMModule::beforeBuild = nullptr;
    copies().clear();
  }
  if (!ownCache_) return;
  try {
    useCache(savedCacheDir_);
  } catch (const std::exception&) {
    // The earlier directory went away meanwhile: the cache stays closed.
    LLVMModule::cacheDir.clear();
  }
}

const llvm::Module* CompiledRuntime::builtModule(const std::string& typeName, unsigned stream) {
  auto found = copies().find(typeName);
  return found == copies().end() || stream >= kStreamCount ? nullptr : found->second[stream].get();
}

const llvm::Function* CompiledRuntime::builtFunction(const std::string& typeName, const std::string& text,
                                                     unsigned stream) {
  const llvm::Module* module = builtModule(typeName, stream);
  return module == nullptr ? nullptr
                           : module->getFunction(LLVMModule::mangleName(text, stream == kProfilingStream, true, true));
}

const llvm::Function* CompiledRuntime::builtFunction(const ZavuvivivuAction* action, unsigned stream) {
  if (action == nullptr || action->getOwner() == nullptr) return nullptr;
  const std::string owner = action->getOwner()->getFullName();
  return builtFunction(owner, owner + "." + action->getName(), stream);
}

std::vector<std::string> listingOfBothBuilds(const std::string& source, const std::string& type,
                                             const std::string& action) {
  std::vector<std::string> plain;
  {
    RozRunner roz;
    EXPECT_EQ(std::vector<std::string>{}, roz.run(source).errors);
    plain = codeListing(roz.action(type, action));
  }
  CompiledRuntime compiled;
  RozRunner roz;
  EXPECT_EQ(std::vector<std::string>{}, roz.run(source).errors);
  EXPECT_EQ(plain, codeListing(roz.action(type, action))) << "the two builds emit different code for " << action;
  return plain;
}

}  // namespace com::veloq::zavuvivivu::testsupport
