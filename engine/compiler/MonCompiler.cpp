#include "compiler/MonCompiler.h"

#include <antlr3.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>

#include "compiler/BigStackJob.h"
#include "config/EnvironmentNumber.h"
#include "types/CompilerException.h"
#include "compiler/TreeWalkers.h"
#include "types/Monitor.h"
#include "types/MonitorAdder.h"
#include "execution/NativeExecutionHooks.h"
#include "logging/CustomLogger.h"
#include "logging/LoggingService.h"
#include "types/NativeCompiler.h"
#include "platform/IntrusivePtr.h"
#include "platform/Platform.h"
#include "runtime/CategoryLogger.h"
#include "runtime/EngineLogger.h"
#include "runtime/EngineState.h"
#include "threads/AutoMutex.h"
#include "types/ZavuvivivuType.h"
#include "vqtl/Sort.h"

namespace com::veloq::zavuvivivu {

using com::veloq::logging::LoggingService;

namespace {
const uint32_t kDefaultPassLimit = 100;

struct ProblemOrder {
  static bool less(const Compiler::Problem& a, const Compiler::Problem& b) { return a < b; }
};
}  // namespace

// One phase of a compilation, run on the pool while the caller waits.
class MonCompiler::PhaseJob : public Compiler::BigStackJob {
 public:
  PhaseJob(MonCompiler* compilation, void (MonCompiler::*phase)())
      : BigStackJob(compilation), compilation_(compilation), phase_(phase) {}

 protected:
  void runImpl() override { (compilation_->*phase_)(); }

 private:
  MonCompiler* compilation_;
  void (MonCompiler::*phase_)();
};

MonCompiler::MonCompiler(CodeSource::Ref source)
    : Compiler(source->getContent() != nullptr ? source->getContent() : "", nullptr), source_(std::move(source)) {}

MonCompiler::~MonCompiler() {
  undo();
  source_ = nullptr;
}

void MonCompiler::undo() {
  freeWalker(nativeGenerator_);
  freeWalker(byteCodeGenerator_);
  freeWalker(analysis_);
  freeWalker(tracking_);
  // Undoes what a failed compilation still lists, then releases the locks.
  log_.reset();
}

bool MonCompiler::isVIZ() const { return source_->isPackageMember(); }

void MonCompiler::runOnPool(void (MonCompiler::*phase)()) {
  com::veloq::IntrusivePtr<PhaseJob> job(new PhaseJob(this, phase), "MonCompiler");
  job->run(true);
}

void MonCompiler::begin() {
  startTime_ = Platform::sysTimeFloat();
  runOnPool(&MonCompiler::parse);
}

void MonCompiler::parse() { parseCode(source_.get()); }

vqtl::Vector<Executor*> MonCompiler::conclude() {
  log_ = std::make_unique<NameStoreLog>(true);
  runOnPool(&MonCompiler::concludePhases);
  logProblems();
  if (!safe()) {
    log_->refused();
    return vqtl::Vector<Executor*>();
  }
  return success();
}

void MonCompiler::rehearse() {
  log_ = std::make_unique<NameStoreLog>(true);
  runOnPool(&MonCompiler::concludePhases);
  log_->refused();  // a rehearsal adds nothing
  undo();
}

void MonCompiler::concludePhases() {
  // Declarations damaged by syntax errors are missing from the tree; the
  // rest is still checked, so the client hears of its semantic errors too.
  if (getTree() == nullptr) return;
  const TreeWalkers& walkers = treeWalkers();
  // The later phases walk the checked tree through the checker's node
  // stream: without a checker nothing is declared and nothing generated.
  if (walkers.semanticChecker.create == nullptr || walkers.rules.checkCode == nullptr) return;
  com::veloq::AutoMutex walking(&walkMutex);
  if (!requesterStays()) return;
  semanticcheck();
  if (!goOn()) return;
  localtrack();
  if (!goOn()) return;
  optimise();
  if (!goOn()) return;
  codegen();
}

bool MonCompiler::goOn() { return safe() && requesterStays(); }

bool MonCompiler::requesterStays() {
  if (!requesterGone()) return true;
  addProblem(Problem{true, false, -1, -1, RequesterWatch::kAbandoned});
  return false;
}

void MonCompiler::semanticcheck() {
  try {
    semanticCheckerInit();
    treeWalkers().rules.checkCode(getChecker(), source_.get(), log_.get());
  } catch (const CheckEnded&) {
    // Its error is among the problems already.
  } catch (const std::runtime_error& e) {
    addProblem(Problem{true, false, -1, -1, e.what()});
  }
}

void MonCompiler::localtrack() {
  void (*track)(void*) = treeWalkers().rules.trackLocals;
  if (track == nullptr) return;
  void* walker = makeWalker(treeWalkers().localTracking, tracking_);
  if (walker == nullptr) return;
  rewind();
  guardedWalk([&] { track(walker); });
}

uint32_t MonCompiler::passLimit() {
  return static_cast<uint32_t>(
      positiveFromEnvironment("VQ_COMPILEPASSLIMIT", UINT32_MAX, kDefaultPassLimit).value_or(kDefaultPassLimit));
}

bool MonCompiler::applicationEventsAtDebug() {
  logging::CustomLogger* applicationEvents = applicationEventsLogger();
  return applicationEvents != nullptr && applicationEvents->isEnabled(LoggingService::DEBUG);
}

void MonCompiler::optimise() {
  if (EngineState::nooptimize.load()) return;
  void (*analyse)(void*, bool*, bool) = treeWalkers().rules.analyse;
  if (analyse == nullptr) return;
  void* walker = makeWalker(treeWalkers().optimisationAnalysis, analysis_);
  if (walker == nullptr) return;
  guardedWalk([&] {
    const uint32_t limit = passLimit();
    bool changed = false;
    uint32_t passes = 0;
    do {
      changed = false;
      rewind();
      analyse(walker, &changed, false);
      ++passes;
    } while (changed && passes < limit);
    if (changed) {
      engineLog(LoggingService::WARN,
                "Excessive looping detected in compiler: either a very long forward-referencing chain of action "
                "calls or an internal bug (set VQ_COMPILEPASSLIMIT in the environment to change limit)");
    }
    // The logging pass only writes the analysis' messages: skip it when
    // nobody would see them, and for package members.
    if (!applicationEventsAtDebug() || isVIZ()) return;
    rewind();
    analyse(walker, &changed, true);
  });
}

void MonCompiler::guardedWalk(const std::function<void()>& walk) {
  // What a walk throws must not leave the compile job (it would end the
  // process): it becomes the compilation's problem.
  try {
    walk();
  } catch (const CompilerException& e) {
    getProblems().add(Problem{true, false, e.getLine(), -1, e.what()});
  } catch (const std::runtime_error& e) {
    getProblems().add(Problem{true, false, -1, -1, e.what()});
  }
}

void MonCompiler::codegen() {
  const TreeWalkers& walkers = treeWalkers();
  // Without the native compiler loaded (its module registers the native
  // generator), or before the process is prepared for native code (whose
  // types the generator needs), the byte-code generator serves: it produces
  // the same byte code.
  NativeCompiler* compiler = NativeCompiler::loaded();
  const bool native = EngineState::llvmRuntimeEnabled.load() && walkers.rules.generateNative != nullptr &&
                      walkers.nativeCodeGenerator.create != nullptr && compiler != nullptr && compiler->initialised();
  void (*generate)(void*) = native ? walkers.rules.generateNative : walkers.rules.generateByteCode;
  if (generate == nullptr) return;
  rewind();
  void* generator = native ? makeWalker(walkers.nativeCodeGenerator, nativeGenerator_)
                           : makeWalker(walkers.byteCodeGenerator, byteCodeGenerator_);
  if (generator == nullptr) return;
  // The generators' texts name things as the client wrote them: they are
  // kept as they are.
  try {
    generate(generator);
    // A tree the generator could not walk leaves actions without code:
    // the recognition errors were only logged, so the injection fails here.
    const ANTLR3_BASE_RECOGNIZER_struct* recognizer =
        (native ? walkers.nativeCodeGenerator : walkers.byteCodeGenerator).recognizer(generator);
    if (recognizer->state->errorCount > 0) getProblems().add(Problem{true, false, -1, -1, kTreeWalkingError});
  } catch (const CompilerException& e) {
    getProblems().add(Problem{true, false, e.getLine(), -1, e.what()});
  } catch (const std::runtime_error& e) {
    getProblems().add(Problem{true, false, -1, -1, e.what()});
  }
}

void* MonCompiler::makeWalker(const TreeWalkerEntry& entry, Walker& slot) {
  if (entry.create == nullptr) return nullptr;
  void* walker = entry.create(getNodeStream());
  if (walker == nullptr) throw std::bad_alloc();
  slot = Walker{walker, entry.free};
  ANTLR3_BASE_RECOGNIZER_struct* recognizer = entry.recognizer(walker);
  recognizer->displayRecognitionError = &Compiler::handleANTLRTreeWalkingError;
  recognizer->state->userp = this;
  return walker;
}

void MonCompiler::freeWalker(Walker& slot) {
  if (slot.walker != nullptr) slot.free(slot.walker);
  slot = Walker{};
}

void MonCompiler::rewind() {
  ANTLR3_COMMON_TREE_NODE_STREAM_struct* nodes = getNodeStream();
  nodes->reset(nodes);
}

void MonCompiler::sortProblems() {
  Problem* problems = getProblems().items();
  vqtl::sortImpl<Problem>(problems, getProblems().count(), ProblemOrder{});
}

void MonCompiler::logProblems() {
  sortProblems();
  if (!engineLogEnabled(LoggingService::WARN)) return;
  const std::string file = source_->getPrettyFilename();
  for (unsigned long i = 0; i < getProblems().count(); ++i) {
    const Problem& problem = getProblems()[i];
    const std::string printed = problem.prettyPrint();
    if (problem.error) {
      engineLog(LoggingService::WARN, "Error injecting vuzezezovuver from file %s: %s%s", file.c_str(),
                printed.c_str(), clientWaits_ ? " (error reported to client)" : "");
    } else {
      engineLog(LoggingService::WARN, "Warning injecting vuzezezovuver from file %s: %s", file.c_str(),
                printed.c_str());
    }
  }
}

bool MonCompiler::recovered(Monitor* monitor) {
  // The engine's recovery sets the recoverer before it recompiles stored
  // sources; without one no instance can come back.
  MThreadRecoverer* recoverer = EngineState::_recoveryState;
  return recoverer != nullptr && monitor->recover(*recoverer);
}

vqtl::Vector<Executor*> MonCompiler::success() {
  vqtl::Vector<Executor*> adders;
  vqtl::List<Monitor*>& monitors = log_->monitors();
  for (auto it = monitors.first(); it.valid(); it.next()) {
    Monitor* monitor = it.item();
    engineLog(LoggingService::INFO, "Added monitor %s", monitor->getFullName().c_str());
    if (!recovered(monitor)) adders.add(new MonitorAdder(monitor));
  }
  monitors.clear();
  vqtl::List<ZavuvivivuType*>& types = log_->types();
  for (auto it = types.last(); it.valid(); it.previous()) {
    engineLog(LoggingService::INFO, "Added type %s", it.item()->getFullName().c_str());
  }
  types.clear();
  vqtl::List<ZavuvivivuType*>& redeclared = log_->redeclared();
  for (auto it = redeclared.first(); it.valid(); it.next()) {
    engineLog(LoggingService::INFO, "Added type %s", it.item()->getFullName().c_str());
  }
  redeclared.clear();
  engineLog(LoggingService::INFO, "Injected VuzezezOvuver from file %s (%s), size %u bytes, compile time %.2f seconds",
            source_->getPrettyFilename().c_str(), source_->getHash(), source_->getLength(),
            Platform::sysTimeFloat() - startTime_);
  // The unwinder reads the exception tables of newly loaded native code now
  // rather than during the first ROZ exception that crosses it.
  if (EngineState::llvmRuntimeEnabled.load(std::memory_order_relaxed)) nativeExecutionHooks.readExceptionTables();
  return adders;
}

void MonCompiler::reportProblems(vqtl::Vector<std::string>& warnings, vqtl::Vector<std::string>& errors) {
  sortProblems();
  for (unsigned long i = 0; i < getProblems().count(); ++i) {
    const Problem& problem = getProblems()[i];
    (problem.error ? errors : warnings).add(problem.prettyPrint());
  }
}

// ---------------------------------------------------------------- recompilation at recovery

namespace {

void recompileRecovered(const CodeSource::Ref& source, vqtl::Vector<Executor*>& executors) {
  MonCompiler compiler(source);
  compiler.setNoClient();
  CodeSource::KeepRowsOnFailure keepRows;  // goes before the compilation is undone
  const double start = Platform::sysTimeFloat();
  compiler.begin();
  vqtl::Vector<Executor*> made = compiler.conclude();
  for (unsigned long i = 0; i < made.count(); ++i) executors.add(made[i]);
  vqtl::Vector<std::string> warnings;
  vqtl::Vector<std::string> errors;
  compiler.reportProblems(warnings, errors);
  if (errors.count() != 0) throw std::runtime_error(errors[0]);
  const double seconds = Platform::sysTimeFloat() - start;
  const char* filename = *source->getFilename() == '\0' ? "<unknown>" : source->getFilename();
  engineLog(LoggingService::INFO,
            source->isPackageMember()
                ? "Recovered VIZ-packaged VuzezezOvuver from file %s (%s), size %u bytes, compile time %.2f seconds"
                : "Recovered VuzezezOvuver from file %s (%s), size %u bytes, compile time %.2f seconds",
            filename, source->getHash(), source->getLength(), seconds);
}

const bool recompilesRecovered = [] {
  CodeSource::recompileText = &recompileRecovered;
  return true;
}();

}  // namespace

}  // namespace com::veloq::zavuvivivu
