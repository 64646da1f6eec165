/*
 * Takes a type's IR, one LLVM module per stream, to running machine code. build verifies both
 * modules and hands them to compileToDLL, which optimises and emits an object for each or takes it
 * from the cache, links the objects with a table of engine addresses and loads the library. build
 * then looks up the entry points of the actions. initialise has to come first: it makes the target
 * machine, opens the cache and compiles the maths module by the same route. The modules share one
 * LLVMContext, which LLVM does not synchronise, so work on them must not run in parallel.
 */
#include "native/LLVMModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Linker/Linker.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>
#include <llvm/TargetParser/Triple.h>
#include <llvm/Transforms/IPO/AlwaysInliner.h>
#include <llvm/Transforms/IPO/ElimAvailExtern.h>
#include <llvm/Transforms/IPO/Inliner.h>
#include <llvm/Transforms/InstCombine/InstCombine.h>
#include <llvm/Transforms/Scalar/SimplifyCFG.h>
#include <llvm/Transforms/Utils/Cloning.h>
#include <llvm/Transforms/Vectorize/LoopVectorize.h>
#include <llvm/Transforms/Vectorize/SLPVectorizer.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "logging/LogIfTooLongConfig.h"
#include "native/AutoFile.h"
#include "native/CallSubprocess.h"
#include "native/ClangFunctionsBitcode.h"
#include "native/LLVMAction.h"
#include "native/LLVMBuilder.h"
#include "native/LLVMExternal.h"
#include "native/LLVMTypes.h"
#include "native/LoopChecksPass.h"
#include "native/Mangler.h"
#include "runtime/EngineLogger.h"
#include "runtime/NativeRuntimeConfig.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq {

// Times an exception thrown and caught after new code was loaded (the
// run-time support's warm-up); absent until that support is linked in.
unsigned long forceReadExceptionTables() __attribute__((weak));

using logging::LoggingService;
using logging::LogIfTooLongConfig;
using zavuvivivu::engineLog;
using zavuvivivu::ZavuvivivuTypeDependent;

// The layout and the triple must describe the same target. The constructor stamps both on each
// stream module, and optimise and objectCode later replace the layout with the target machine's
// own.
const char* const LLVMModule::dataLayoutStr =
    "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-i128:128-f80:128-n8:16:32:64-S128";
const char* const LLVMModule::targetTripleStr = "x86_64-unknown-linux-gnu";

// Libraries loaded since the last measurement, and how many may be loaded before the next one;
// countLoadedLibrary resets the first and adapts the second.
uint32_t LLVMModule::exceptionTableRegisteredCount = 0;
uint32_t LLVMModule::exceptionTableRegisteredCountLimit = 100;

namespace {

// The process's target machine and maths module. Never destroyed: type
// modules may outlive the static destructors.
struct ProcessState {
  // Null until initialise has made it; compileToDLL throws while it is null.
  std::unique_ptr<llvm::TargetMachine> targetMachine;
  // Set as the last step of compileClangFunctions. While it is null importDefinitions skips it, so
  // the maths module is not linked into itself during its own compilation.
  std::unique_ptr<llvm::Module> clangModule;
};

ProcessState& state() {
  static ProcessState* process = new ProcessState;
  return *process;
}

LogIfTooLongConfig& litlCfgLLVMBuild() {
  static LogIfTooLongConfig config("Compiling ROZ module with LLVM", 10000000, "LLVMBUILD");
  return config;
}

LogIfTooLongConfig& litlCfgLLVMLink() {
  static LogIfTooLongConfig config("Linking and loading ROZ code with LLVM", 10000000, "LLVMLINK");
  return config;
}

constexpr size_t kClangPrefixLength = 7;  // ".clang." in front of a registered maths name

// Reads from the start wherever the stream stood, and leaves it at the start again. fread returns
// 0 at the end and on an error alike, so a failed read gives a shorter string and no exception;
// the cache's integrity check gets whatever was read.
std::string readWholeFile(FILE* file) {
  std::string bytes;
  std::rewind(file);
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  std::rewind(file);
  return bytes;
}

// Lets linker output, which may end in a line break, stand inside a log sentence. The cast matters
// because isspace is undefined for negative char values.
std::string withoutTrailingBlanks(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.pop_back();
  return text;
}

// A file outside the cache (anonymous, or named in the private folder)
// holding bytes; throws naming the system's reason when it cannot be made
// or written.
auto_file writtenFile(const std::string& prefix, const std::string& name, const std::string& bytes) {
  auto_file file = tmpfile(prefix, name, "", true);
  if (const int error = file.writeAll(bytes)) {
    throw std::runtime_error("Could not write " + name + " of compiled code: " + std::strerror(error));
  }
  return file;
}

}  // namespace

llvm::LLVMContext& LLVMModule::globalContext() {
  // Made on first use and kept to the end of the process, so that modules
  // of types destroyed at exit still find it.
  static llvm::LLVMContext* context = new llvm::LLVMContext();
  return *context;
}
llvm::TargetMachine* LLVMModule::targetMachine() { return state().targetMachine.get(); }
llvm::Module* LLVMModule::clangModule() { return state().clangModule.get(); }

// The identifiers "T.normal" and "T.profiling", for a type T, also name the object files that
// compileToDLL writes.
LLVMModule::LLVMModule(const char* name) : name_(name) {
  modules_.normal = std::make_unique<llvm::Module>(name_ + ".normal", globalContext());
  modules_.profiling = std::make_unique<llvm::Module>(name_ + ".profiling", globalContext());
  for (unsigned s = 0; s < kStreamCount; ++s) {
    modules_[s]->setDataLayout(dataLayoutStr);
    modules_[s]->setTargetTriple(targetTripleStr);
  }
}

// The library is closed first, while the exception records whose addresses are linked into it
// still exist: members such as exceptions_ are destroyed only after this body. The globals map
// goes before the modules because its pairs point at variables that the modules own.
LLVMModule::~LLVMModule() {
  if (library_ != nullptr) {
    if (::dlclose(library_) != 0) {
      const char* error = ::dlerror();
      engineLog(LoggingService::ERROR, "Failure to close compiled code library %s", error != nullptr ? error : "");
    } else {
      engineLog(LoggingService::DEBUG, "Removed library for %s", name_.c_str());
    }
  }
  globals_.clear();
  modules_.profiling.reset();
  modules_.normal.reset();
}

// Picks the mangler's prefix by index: 0 for none, 1 for the normal stream, 2 for the profiling
// stream. Declaring and looking up a function must use the same flags, or the names will not
// match.
std::string LLVMModule::mangleName(std::string_view text, bool profiling, bool escape, bool withPrefix) {
  const unsigned index = !withPrefix ? 0 : (profiling ? 2 : 1);
  return Mangler::mangle(text, index, escape);
}

// Finds a pair by its unmangled name. The result is empty unless both streams have the function,
// so callers need only test empty() and never meet half a pair.
LLVMFunction LLVMModule::getFunction(std::string_view text) const {
  LLVMFunction function;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    if (!modules_[s]) return LLVMFunction();  // freed: a type without actions
    function[s] = modules_[s]->getFunction(mangleName(text, s == kProfilingStream, true, true));
  }
  if (function.normal == nullptr || function.profiling == nullptr) return LLVMFunction();
  return function;
}

namespace {

std::string actionFunctionName(zavuvivivu::ZavuvivivuAction* action) {
  return action->getOwner()->getFullName() + "." + action->getName();
}

}  // namespace

// Parameter 0 is the instance pointer and the action's own parameters follow, so an action with
// two parameters has an IR function with three. There is no check for an existing declaration:
// LLVM renames a second function of the same name within a module, so a repeated call gives a
// different function.
LLVMFunction LLVMModule::declareAction(LLVMBuilder* builder, zavuvivivu::ZavuvivivuAction* action) {
  zavuvivivu::ZavuvivivuDynamicCallableType* signature = action->getCallableType();
  std::vector<llvm::Type*> parameters{LLVMTypes::int8_ptr_t};
  for (zavuvivivu::ZavuvivivuType* type : signature->getParamTypes()) parameters.push_back(builder->getLLVMType(type));
  auto* type = llvm::FunctionType::get(builder->getLLVMType(signature->getReturnType()), parameters, false);
  return LLVMFunction::Create(type, LLVMLinkage::External, actionFunctionName(action), this, true);
}

// For callers that may ask for the same action repeatedly: the first declaration, or the
// definition if this module has one, is reused.
LLVMFunction LLVMModule::declareOtherAction(LLVMBuilder* builder, zavuvivivu::ZavuvivivuAction* action) {
  LLVMFunction found = getFunction(actionFunctionName(action));
  return found.empty() ? declareAction(builder, action) : found;
}

// Returns the pair of globals that stands for an engine address, creating it on first use. The
// globals have no initialiser and are mere declarations; the address is kept in the map, and
// compileToDLL defines the symbol with it when linking.
LLVMGlobalVariable LLVMModule::lookupOrAddSymbol(const std::string& name, llvm::Type* type, const void* address,
                                                 bool escape) {
  std::string symbol = escape ? Mangler::mangle(name, 0, true) : name;
  auto found = globals_.find(symbol);
  // The first registration wins: for a known symbol the type and address passed now are ignored,
  // so one name must always go with one address.
  if (found != globals_.end()) return found->second.first;
  LLVMGlobalVariable globals(this, type, true, LLVMLinkage::External, nullptr, symbol);
  globals_.emplace(std::move(symbol), std::make_pair(globals, address));
  return globals;
}

// The module shares ownership of the record, because generated code holds its bare address for as
// long as the library is loaded. The counter keeps names distinct within the module: the first two
// records end in "except0" and "except1", so neither is taken for the other by lookupOrAddSymbol.
LLVMGlobalVariable LLVMModule::newGlobalVException(llvm::Type* type, std::shared_ptr<VeloqException_t> record) {
  const void* address = record.get();
  exceptions_.push_back(std::move(record));
  const std::string name = ".epl.exception." + name_ + ".except" + std::to_string(exceptionCounter_++);
  return lookupOrAddSymbol(name, type, address, true);
}


// The bitcode is written on the first request and then kept. Later calls return that same
// snapshot, even if the module has since been changed or freed. If the module was freed before any
// request, the result is empty.
const std::string& LLVMModule::getSerialised(bool profiling) {
  std::string& serialised = profiling ? serialisedProfiling_ : serialisedNormal_;
  llvm::Module* module = getModule(profiling ? kProfilingStream : kNormalStream);
  if (module != nullptr && serialised.empty()) {
    llvm::raw_string_ostream out(serialised);
    llvm::WriteBitcodeToFile(*module, out);
    out.flush();
  }
  return serialised;
}

// Gives the caller a separate copy to alter or consume, leaving this module's own IR untouched.
// Null means that there is no bitcode, which is the case for a type without actions whose modules
// were freed before they were serialised.
std::unique_ptr<llvm::Module> LLVMModule::getDeserialised(bool profiling) {
  const std::string& serialised = getSerialised(profiling);
  if (serialised.empty()) return nullptr;
  auto parsed = llvm::parseBitcodeFile(llvm::MemoryBufferRef(serialised, ""), globalContext());
  if (!parsed) {
    // Our own bitcode, written by this process: failing to read it back is a
    // fault of the engine, reported to the compilation that asked.
    llvm::consumeError(parsed.takeError());
    engineLog(LoggingService::FATAL, "Error retrieving LLVM bitcode from serialised form");
    throw std::runtime_error("Error retrieving LLVM bitcode from serialised form");
  }
  return std::move(*parsed);
}

// Consumes source and returns true on failure, as LLVM's linker does. Every body is first marked
// available-externally, so it can be inlined into destination but is not emitted there a second
// time. LinkOnlyNeeded brings in just the symbols that destination refers to, which keeps large
// dependencies cheap.
bool LLVMModule::link(llvm::Module& destination, std::unique_ptr<llvm::Module> source) {
  for (llvm::Function& function : *source) {
    if (!function.isDeclaration()) function.setLinkage(llvm::GlobalValue::AvailableExternallyLinkage);
  }
  return llvm::Linker::linkModules(destination, std::move(source), llvm::Linker::LinkOnlyNeeded);
}

void LLVMModule::initialise(const zavuvivivu::NativeRuntimeConfig& config) {
  // LLVM ends the process on an error it cannot return (after this handler
  // returns): the code's own failures are caught before they reach it, and
  // whatever still does is named in the log rather than on stderr alone.
  static std::once_flag handlerInstalled;
  // LLVM accepts a single fatal error handler at a time, so a repeated initialise must not install
  // it again.
  std::call_once(handlerInstalled, [] {
    llvm::install_fatal_error_handler([](void*, const char* reason, bool) {
      engineLog(LoggingService::FATAL, "The native code generator cannot go on: %s", reason != nullptr ? reason : "");
    });
  });
  // Targets have to be registered before lookupTarget can find one.
  llvm::InitializeNativeTarget();
  LLVMInitializeX86TargetInfo();
  LLVMInitializeX86Target();
  LLVMInitializeX86TargetMC();
  LLVMInitializeX86AsmPrinter();
  if (zavuvivivu::engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "LLVM: Target registry:");
    for (const llvm::Target& target : llvm::TargetRegistry::targets()) {
      engineLog(LoggingService::DEBUG, "LLVM: Target registry: %s : %s", target.getName(),
                target.getShortDescription());
    }
    engineLog(LoggingService::DEBUG, "LLVM: End of target registry:");
  }

  // The cache is set up before the maths module is compiled, since that compilation already goes
  // through compileToDLL and its cache. An empty directory setting leaves the cache closed.
  cacheDir = config.runtimeCacheDir.get();
  identifyPlatform();
  if (!cacheDir.empty()) openCache();

  std::string error;
  // The processor and feature strings are left empty below, so code is generated for the baseline
  // of the architecture and not for the features of the host.
  const llvm::Target* target = llvm::TargetRegistry::lookupTarget(targetTripleStr, error);
  llvm::TargetMachine* machine = nullptr;
  if (target != nullptr && target->hasTargetMachine()) {
    // Position-independent code in the default code model: no text
    // relocations, and the personality reads type-table entries through the
    // encoding the tables name.
    machine = target->createTargetMachine(targetTripleStr, "", "", llvm::TargetOptions(), llvm::Reloc::PIC_,
                                          std::nullopt, llvm::CodeGenOptLevel::Default);
  }
  if (machine == nullptr) {
    engineLog(LoggingService::FATAL, "Unable to create LLVM engine: %s", error.c_str());
    throw std::runtime_error("Unable to create LLVM engine: " + error);
  }
  state().targetMachine.reset(machine);
  compileClangFunctions();
}

// Compiles the embedded maths bitcode into a library of its own, so that each routine has an
// address, and keeps the IR so that types can inline the routines. A failure to parse, link or
// find a symbol throws, which makes initialise fail.
void LLVMModule::compileClangFunctions() {
  std::string bitcode(reinterpret_cast<const char*>(clangFunctionsModule), clangFunctionsModuleSize);
  auto parsed = llvm::parseBitcodeFile(llvm::MemoryBufferRef(bitcode, ""), globalContext());
  if (!parsed) {
    const std::string message = llvm::toString(parsed.takeError());
    engineLog(LoggingService::FATAL, "Error retrieving LLVM bitcode from serialised form: %s", message.c_str());
    throw std::runtime_error("Error retrieving LLVM bitcode from serialised form: " + message);
  }
  std::unique_ptr<llvm::Module> module = std::move(*parsed);
  // The mark stays on the kept module and its clones, so the routines are inlined wherever a
  // type's code calls them directly.
  for (llvm::Function& function : *module) {
    if (!function.isDeclaration()) function.addFnAttr(llvm::Attribute::AlwaysInline);
  }
  // The bitcode has plain names while entries are registered with the prefix: ".clang.exp" is
  // looked up as "exp" and then renamed to ".clang.exp". This must precede compilation, because
  // the dlsym loop below asks for the registered names.
  for (LLVMClangFunction* entry : globalClangFunctions) {
    const std::string& registered = entry->getName();
    if (llvm::Function* function = module->getFunction(registered.substr(kClangPrefixLength))) {
      function->setName(registered);
    }
  }
  module->setTargetTriple(targetTripleStr);
  module->setModuleIdentifier(".clangFunctions");
  // The bitcode itself stands in as the source text, so the cache hash follows its content. There
  // is no type and there are no engine addresses, and the library stays loaded because its handle
  // is not kept for closing.
  void* library = compileToDLL(".clangFunctions", {module.get()}, bitcode.data(), bitcode.size(), nullptr, "0", Globals());
  for (LLVMClangFunction* entry : globalClangFunctions) {
    const std::string& name = entry->getName();
    void* address = ::dlsym(library, name.c_str());
    engineLog(LoggingService::DEBUG, "DLSym: %s for %s got fn %p", name.c_str(), name.c_str(), address);
    if (address == nullptr) {
      engineLog(LoggingService::FATAL, "Could not load library, no symbol %s", name.c_str());
      throw std::runtime_error("Could not load library, missing symbol");
    }
    entry->setAddress(address);
  }
  state().clangModule = std::move(module);
}

// Optional hook, skipped when null. It runs at the start of build, when the IR is neither verified
// nor optimised and both stream modules are still there.
void (*LLVMModule::beforeBuild)(const LLVMModule& module) = nullptr;

// Turns the finished IR into callable entries. It throws when the IR is unsound, when linking or
// loading fails, or when an entry symbol is missing. On success each action with native code has
// both llvmEntry and llvmProfilingEntry set.
void LLVMModule::build(ZavuvivivuTypeDependent* type) {
  if (beforeBuild != nullptr) beforeBuild(*this);
  if (std::getenv("VQ_LLVM_DUMP_PRE_BUILD") != nullptr && modules_.normal) modules_.normal->print(llvm::errs(), nullptr);
  if (std::getenv("VQ_LLVM_VERIFY") != nullptr && modules_.normal) {
    if (!llvm::verifyModule(*modules_.normal, &llvm::errs()) && modules_.profiling) llvm::verifyModule(*modules_.profiling, &llvm::errs());
  }
  // Unsound IR would end the process inside LLVM's code generation: it is
  // refused here and becomes the compilation's failure instead.
  for (llvm::Module* module : {modules_.normal.get(), modules_.profiling.get()}) {
    std::string complaints;
    llvm::raw_string_ostream out(complaints);
    // verifyModule returns true when the module is broken.
    if (module != nullptr && llvm::verifyModule(*module, &out)) {
      out.flush();
      engineLog(LoggingService::ERROR, "Native code of %s is not sound: %s", type->getFullName().c_str(),
                complaints.c_str());
      throw std::runtime_error("Native code of " + type->getFullName() + " failed verification");
    }
  }
  // Nothing can be entered in such a type, so no library is made: library_ stays null, and
  // getFunction afterwards finds nothing.
  if (type->numActions() == 0) {
    modules_.profiling.reset();
    modules_.normal.reset();
    return;
  }
  // Numbers the builds for the names of their files: the first type built gets "1", while the
  // maths module uses "0".
  static uint64_t counter = 0;
  ++counter;
  zavuvivivu::CodeSource* source = type->getSource();
  library_ = compileToDLL(name_, {modules_.normal.get(), modules_.profiling.get()}, source != nullptr ? source->getContent() : "",
                          source != nullptr ? source->getLength() : 0, type, std::to_string(counter), globals_);
  for (unsigned stream = 0; stream < kStreamCount; ++stream) {
    for (unsigned i = 0; i < type->numActions(); ++i) {
      zavuvivivu::ZavuvivivuAction* action = type->getActionInOrder(i);
      // Actions without native code keep their entries as they are.
      if (!action->llvmAction) continue;
      const std::string text = type->getFullName() + "." + action->getName() + "." + "::engine";
      // Not the mangled text: two actions of one name (two queries' clause
      // actions) would both find the first one's code.
      const std::string& symbol = action->llvmAction->getEngineSymbol(stream);
      void* address = ::dlsym(library_, symbol.c_str());
      engineLog(LoggingService::DEBUG, "DLSym: %s for %s got fn %p", symbol.c_str(), text.c_str(), address);
      if (address == nullptr) {
        engineLog(LoggingService::FATAL, "Could not load library, no symbol %s", symbol.c_str());
        throw std::runtime_error("Could not load library, missing symbol");
      }
      auto entry = reinterpret_cast<zavuvivivu::ZavuvivivuAction::NativeEntry>(address);
      (stream == kNormalStream ? action->llvmEntry : action->llvmProfilingEntry) = entry;
    }
  }
  if (std::getenv("VQ_LLVM_DUMP_POST_BUILD") != nullptr && modules_.normal) modules_.normal->print(llvm::errs(), nullptr);
}

// Brings in bodies from the type's dependencies and the maths module so that the optimiser can
// inline across types. It must run before optimise, whose last pass drops these bodies again. A
// failed import is logged and the compilation goes on.
void LLVMModule::importDefinitions(llvm::Module& module, ZavuvivivuTypeDependent* type, bool profiling) {
  if (type != nullptr) {
    for (vqtl::HashSetIterator<zavuvivivu::ZavuvivivuType*> it(type->dependencies()); it.item() != nullptr;
         it.next()) {
      zavuvivivu::ZavuvivivuType* dependency = *it.item();
      LLVMModule* native = dependency->getLLVMModule();
      // A dependency without native code has nothing to offer, and the type itself may be among
      // its own dependencies.
      if (native == nullptr || static_cast<ZavuvivivuTypeDependent*>(dependency) == type) continue;
      // The copy is taken from the matching stream, so normal code inlines normal code and
      // profiling code inlines profiling code.
      std::unique_ptr<llvm::Module> imported = native->getDeserialised(profiling);
      if (imported && link(module, std::move(imported))) {
        engineLog(LoggingService::ERROR, "Error linking LLVM module for %s into %s", dependency->getFullName().c_str(),
                  type->getFullName().c_str());
      }
    }
  }
  // A clone is linked because link both relabels and consumes its source, and the kept module is
  // needed for the next type.
  if (clangModule() != nullptr && link(module, llvm::CloneModule(*clangModule()))) {
    engineLog(LoggingService::ERROR, "Error linking LLVM module for Clang functions into %s",
              type != nullptr ? type->getFullName().c_str() : module.getModuleIdentifier().c_str());
  }
}

// Runs the whole pass pipeline on one stream module. position is the stream: 0 is normal, anything
// else is profiling. The maths module comes with a null type and gets neither loop checks nor the
// threshold inliner.
void LLVMModule::optimise(llvm::Module& module, ZavuvivivuTypeDependent* type, unsigned position) {
  module.setDataLayout(targetMachine()->createDataLayout());
  // LLVM requires this declaration order: the managers refer to one another and must be destroyed
  // in reverse.
  llvm::LoopAnalysisManager loops;
  llvm::FunctionAnalysisManager functions;
  llvm::CGSCCAnalysisManager sccs;
  llvm::ModuleAnalysisManager modules;

  llvm::PipelineTuningOptions tuning;
  tuning.LoopVectorization = true;
  tuning.SLPVectorization = true;
  tuning.LoopInterleaving = true;
  llvm::PassBuilder passes(targetMachine(), tuning);
  if (type != nullptr) {
    // A static shared by all compilations, so it has to be set anew for each module: the check
    // function has a different name and a separate copy in each stream. The pass is registered
    // before the pipeline is built, as a PassBuilder's extensions take effect only in pipelines
    // built afterwards.
    LoopChecksPass::checkFunction =
        module.getFunction(mangleName(".checkFunction." + type->getFullName(), position != 0, true, true));
    addLoopchecksFunction(passes);
  }
  // All four managers must be filled and cross-linked before the pipeline runs, since a function
  // pass may ask for results at loop or module level.
  passes.registerModuleAnalyses(modules);
  passes.registerCGSCCAnalyses(sccs);
  passes.registerFunctionAnalyses(functions);
  passes.registerLoopAnalyses(loops);
  passes.crossRegisterProxies(loops, functions, sccs, modules);

  // The O3 function pipeline on every function, without the inter-procedural
  // module passes or the standard inliner; then the inliner at 200 (which
  // takes the loop checks' small check function into the loops), the
  // vectorisers and a clean-up.
  llvm::ModulePassManager pipeline;
  pipeline.addPass(llvm::createModuleToFunctionPassAdaptor(
      passes.buildFunctionSimplificationPipeline(llvm::OptimizationLevel::O3, llvm::ThinOrFullLTOPhase::None)));
  if (type != nullptr) {
    pipeline.addPass(llvm::ModuleInlinerWrapperPass(llvm::getInlineParams(200)));
  } else {
    pipeline.addPass(llvm::AlwaysInlinerPass());
  }
  llvm::FunctionPassManager late;
  late.addPass(llvm::LoopVectorizePass());
  late.addPass(llvm::SLPVectorizerPass());
  late.addPass(llvm::InstCombinePass());
  late.addPass(llvm::SimplifyCFGPass());
  pipeline.addPass(llvm::createModuleToFunctionPassAdaptor(std::move(late)));
  // Imported definitions served inlining only; they are not emitted.
  pipeline.addPass(llvm::EliminateAvailableExternallyPass());
  pipeline.run(module, modules);
}

// Generates the machine code of one module as the bytes of an object file. It changes no linkage
// and runs no optimisation pipeline, so it serves optimised stream modules and the plain address
// table alike, and can be run again on a retry.
std::string LLVMModule::objectCode(llvm::Module& module) {
  llvm::TargetMachine* machine = targetMachine();
  module.setDataLayout(machine->createDataLayout());
  if (module.getTargetTriple().empty()) module.setTargetTriple(targetTripleStr);
  // Emitted into memory: a stream on a file whose write fails (a full disk)
  // ends the process in LLVM's fatal error handler. Writing the bytes out
  // is the caller's, which can fail and say why.
  llvm::SmallVector<char, 0> bytes;
  // This stream writes straight into the vector, so no flush is needed before the bytes are read.
  llvm::raw_svector_ostream out(bytes);
  llvm::legacy::PassManager manager;
  llvm::TargetLibraryInfoImpl libraryInfo{llvm::Triple(module.getTargetTriple())};
  // With every library function disabled, code generation treats no name as a known C library
  // routine.
  libraryInfo.disableAllFunctions();
  // The pass manager takes ownership of the passes added to it.
  manager.add(new llvm::TargetLibraryInfoWrapperPass(libraryInfo));
  manager.add(llvm::createTargetTransformInfoWrapperPass(machine->getTargetIRAnalysis()));
  if (machine->addPassesToEmitFile(manager, out, nullptr, llvm::CodeGenFileType::ObjectFile, false)) {
    engineLog(LoggingService::ERROR, "Problem during codegen - don't know how to emit file");
  }
  manager.run(module);
  return std::string(bytes.data(), bytes.size());
}

// Adapts how often exception handling is timed to how long it takes. With a limit of 100, loads 1
// to 100 return at once and load 101 measures. A result of 49 or less doubles the limit to 200,
// one of 501 or more halves it to 50, and anything between leaves it. Halving stops once the limit
// is below 50, so from 100 it goes no lower than 25. Without a measure only the count is reset.
void LLVMModule::countLoadedLibrary(unsigned long (*measure)()) {
  if (++exceptionTableRegisteredCount <= exceptionTableRegisteredCountLimit) return;
  if (measure != nullptr) {
    const unsigned long took = measure();
    // Run a second time for its effect alone; only the first result, taken right after the load,
    // decides.
    measure();
    if (took <= 49) {
      exceptionTableRegisteredCountLimit *= 2;
      engineLog(LoggingService::DEBUG, "Scaling exception table count limit up to %u",
                exceptionTableRegisteredCountLimit);
    } else if (took >= 501 && exceptionTableRegisteredCountLimit >= 50) {
      exceptionTableRegisteredCountLimit /= 2;
      engineLog(LoggingService::DEBUG, "Scaling exception table count limit down to %u",
                exceptionTableRegisteredCountLimit);
    }
  }
  exceptionTableRegisteredCount = 0;
}

// Makes one loaded library from the given modules and returns its dlopen handle, which the caller
// owns; failure throws and null is never returned. The order of modules matters, because position
// 0 is treated as the normal stream and position 1 as the profiling stream. A null type means the
// maths module.
void* LLVMModule::compileToDLL(const std::string& name, std::initializer_list<llvm::Module*> modules,
                               const char* source, unsigned long length, ZavuvivivuTypeDependent* type,
                               const std::string& prefix, const Globals& globals) {
  if (targetMachine() == nullptr) throw std::runtime_error("LLVM has not been initialised for native code");
  // Checked up front, since the linker is needed even when every object comes from the cache.
  struct stat linker {};
  if (::stat("/usr/bin/ld", &linker) != 0) {
    throw std::runtime_error(
        "You do not appear to have the linker installed. To use the compiled runtime you must install binutils");
  }
  const Globals globalsCopy = globals;
  // Modules optimised by a first attempt are only emitted again by the
  // retry: optimising twice would instrument their loops twice.
  std::vector<bool> optimised(modules.size(), false);
  // Where this compilation writes its objects and its library: the cache's
  // folder, until a write there fails (a full or read-only file system, an
  // I/O error); from then on it writes outside the cache, which keeps
  // nothing of it, so that the code is still made and run.
  // An index that cannot be read (overwritten or damaged while the server
  // runs) ends the cache's use for the compilation just as a failed write
  // does, and the compilation says so once.
  std::string folder = db ? cacheDir : "";
  // Clearing folder is what turns the cache off for the rest of this compilation, including the
  // retry. It also makes later calls return early, so the warning appears once.
  auto withoutCache = [&](const char* what, const std::string& reason) {
    if (folder.empty()) return;
    folder.clear();
    // The maths module (no type) is compiled at each start, not injected.
    engineLog(LoggingService::WARN,
              "The compiled-code cache %s could not be %s (%s): %s is compiled and runs without it, and is "
              "compiled again %s",
              cacheDir.c_str(), what, reason.c_str(), name.c_str(),
              type != nullptr ? "when it is next injected" : "at the next start");
  };
  auto unreadable = [&](const std::string& failure) {
    if (!failure.empty()) withoutCache("read", failure);
  };

  // The first attempt may use cached objects. If linking or loading then fails, the second
  // generates every object afresh, in case a cached one was at fault, and its failure is final.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool retry = attempt == 1;
    // files keeps the objects open until the linker has run, and descriptors lists their numbers
    // in the same order. Both start empty on each attempt.
    std::vector<auto_file> files;
    std::vector<int> descriptors;
    files.reserve(modules.size() + 1);

    unsigned position = 0;
    for (llvm::Module* module : modules) {
      LogIfTooLongConfig::Impl timer(litlCfgLLVMBuild(), name.c_str(), zavuvivivu::logger);
      // The hash is made without the stream, so the position in the key tells the two objects
      // apart: "T.0" is normal and "T.1" is profiling.
      const std::string key = name + "." + std::to_string(position);
      std::string hash;
      std::string filename;
      std::string failure;
      if (!folder.empty()) {
        hash = cacheHash(name, source, length, type);
        filename = cacheLookup(key, hash, failure);
        unreadable(failure);
      }
      auto_file file;
      bool fileUnusable = false;
      if (!filename.empty() && !retry) {
        const std::string path = cacheDir + "/" + filename;
        // The "e" flag closes the descriptor in child processes, so the linker gets only what is
        // passed to it on purpose.
        if (FILE* cached = std::fopen(path.c_str(), "rbe")) {
          auto_file candidate(cached, path);
          if (cacheFileIntact(filename, readWholeFile(cached), failure)) {
            file = std::move(candidate);
          } else {
            fileUnusable = true;
            unreadable(failure);
          }
        } else {
          fileUnusable = true;
        }
      }
      if (file) {
        // The number is read before the move, after which file no longer holds the descriptor.
        descriptors.push_back(file.fd());
        files.push_back(std::move(file));
        engineLog(LoggingService::DEBUG, "Using cached compiled code for %s", key.c_str());
        ++position;
        continue;
      }
      if (!folder.empty() && !retry) {
        cacheReportMiss(name, key, hash, fileUnusable, failure);
        unreadable(failure);
      }
      // Also reached on a retry when the first attempt took this object from the cache and so
      // never optimised the module.
      if (!optimised[position]) {
        importDefinitions(*module, type, position != 0);
        optimise(*module, type, position);
        optimised[position] = true;
      }
      const std::string bytes = objectCode(*module);
      const std::string objectName = module->getModuleIdentifier() + ".o";
      // failure is empty here: wherever it was filled above, unreadable has already cleared
      // folder. What it holds after the block therefore concerns writing alone.
      if (!folder.empty()) {
        try {
          file = tmpfile(prefix, objectName, folder, false);
          if (const int error = file.writeAll(bytes)) {
            failure = file.path() + ": " + std::strerror(error);
          } else {
            // Recorded only after a complete write, so the index never names an object whose bytes
            // are still missing.
            failure = cacheRecord(key, hash, file.path(), bytes);
          }
          // Nothing half written, or unrecorded, stays in the cache.
          if (!failure.empty()) {
            ::unlink(file.path().c_str());
            file = auto_file();
          }
        } catch (const std::runtime_error& e) {
          failure = e.what();
        }
        if (!failure.empty()) withoutCache("written", failure);
      }
      // Covers both a compilation without the cache and one whose write to it has just failed.
      if (!file) file = writtenFile(prefix, objectName, bytes);
      descriptors.push_back(file.fd());
      files.push_back(std::move(file));
      ++position;
    }

    LogIfTooLongConfig::Impl timer(litlCfgLLVMLink(), name.c_str(), zavuvivivu::logger);
    {
      // Defines the symbols that the objects only declare. Each becomes a constant pointer holding
      // its engine address, so a symbol registered with address 0x1000 is emitted as a pointer of
      // value 0x1000. The addresses hold for this process alone, so the table is made for every
      // link and kept out of the cache, while cached objects refer to the symbols by name and stay
      // usable.
      llvm::Module table("symtab", globalContext());
      table.setTargetTriple(targetTripleStr);
      llvm::Type* pointer = llvm::PointerType::getUnqual(globalContext());
      llvm::Type* int64 = llvm::Type::getInt64Ty(globalContext());
      for (const auto& [symbol, entry] : globalsCopy) {
        const void* address = entry.second;
        new llvm::GlobalVariable(
            table, pointer, true, llvm::GlobalValue::ExternalLinkage,
            llvm::ConstantExpr::getIntToPtr(
                llvm::ConstantInt::get(int64, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address))), pointer),
            symbol);
      }
      auto_file symtab = writtenFile(prefix, "symtab.o", objectCode(table));
      descriptors.push_back(symtab.fd());
      files.push_back(std::move(symtab));
    }

    // The linker sees the objects as its descriptors 3, 4, ... and nothing
    // else. It writes the library by its path (in our private folder or the
    // checked cache directory): this linker leaves an output named
    // "/dev/stdout" empty when that is a regular file.
    auto runLinker = [&](const auto_file& output, std::string& errors) {
      // -Bsymbolic binds references to the library's own definitions, even if a library loaded
      // earlier exports the same name. --eh-frame-hdr adds the index through which the unwinder
      // finds frames when an exception passes through this code.
      std::vector<std::string> arguments{"/usr/bin/ld", "-shared", "-Bsymbolic", "--eh-frame-hdr", "-o", output.path()};
      // A type gives three inputs: 3 is the normal object, 4 the profiling object and 5 the
      // address table.
      for (size_t i = 0; i < descriptors.size(); ++i) arguments.push_back("/proc/self/fd/" + std::to_string(3 + i));
      call_subprocess linkerRun("/usr/bin/ld", arguments.begin(), arguments.end());
      linkerRun.passDescriptors(descriptors);
      linkerRun.call(-1, output.fd(), -1);
      const int status = linkerRun.wait(call_subprocess::READ_STDERR);
      errors = linkerRun.errorText();
      return status;
    };
    auto_file library;
    if (!folder.empty()) {
      try {
        library = tmpfile(prefix, name + ".so", folder, false);
      } catch (const std::runtime_error& e) {
        withoutCache("written", e.what());
      }
    }
    // Reached with no library either because no cache is in use or because its folder refused the
    // file.
    if (!library) library = tmpfile(prefix, name + ".so", "", false);
    engineLog(LoggingService::DEBUG, "Linking %s", library.path().c_str());
    std::string errors;
    int status = runLinker(library, errors);
    if (status != 0 && !folder.empty()) {
      // The cache's folder may have had no room for the library: linked
      // outside it, a link that then succeeds was refused by the cache.
      ::unlink(library.path().c_str());
      const std::string inCache = errors;
      library = tmpfile(prefix, name + ".so", "", false);
      engineLog(LoggingService::DEBUG, "Linking %s", library.path().c_str());
      status = runLinker(library, errors);
      // The cache is blamed only if the same inputs link elsewhere; if both runs fail, the fault
      // lies in the inputs and errors holds the second run's text.
      if (status == 0) withoutCache("written", withoutTrailingBlanks(inCache));
    }
    // The library file goes once it is loaded, or when linking or loading
    // fails, unless temporary files are kept for inspection.
    struct RemoveUnlessKept {
      const std::string& path;
      ~RemoveUnlessKept() {
        if (std::getenv("VQ_CREATE_LLVM_TMP_FILES") == nullptr) ::unlink(path.c_str());
      }
    } removeLibrary{library.path()};
    if (status != 0) {
      if (!retry) {
        engineLog(LoggingService::ERROR, "linker failed with exitcode= %i: %s (retrying)", status, errors.c_str());
        continue;
      }
      engineLog(LoggingService::FATAL, "linker failed with exitcode= %i: %s", status, errors.c_str());
      throw std::runtime_error("linker failed");
    }

    engineLog(LoggingService::DEBUG, "Opening %s", library.path().c_str());
    // RTLD_NOW makes an unresolved symbol fail here, where a retry is possible, and not at some
    // later call. RTLD_GLOBAL offers the symbols to libraries loaded afterwards, which is how a
    // type's code reaches actions of another type that were declared but not emitted in its own
    // library.
    void* handle = ::dlopen(library.path().c_str(), RTLD_NOW | RTLD_GLOBAL);
    const char* loadError = handle == nullptr ? ::dlerror() : nullptr;
    // Copied at once, because the text belongs to the loader and the measurement below could
    // overwrite it.
    const std::string loadErrorText = loadError != nullptr ? loadError : "";
    countLoadedLibrary(forceReadExceptionTables);
    if (handle == nullptr) {
      const int level = retry ? LoggingService::FATAL : LoggingService::ERROR;
      engineLog(level, retry ? "Could not load library %s" : "Could not load library %s (retrying)",
                library.path().c_str());
      engineLog(level, "Could not load library %s", loadErrorText.c_str());
      if (!retry) continue;
      throw std::runtime_error("could not load llvm-compiled library");
    }
    return handle;
  }
  throw std::runtime_error("linker failed");  // not reached: the retry returns or throws
}

}  // namespace com::veloq
