// The compilation of one ROZ source: its phases over the real tree, how
// their failures become problems, the optimisation pass limit, and the
// commit or rollback of what the checker declared.
#include "compiler/MonCompiler.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/BigStackJob.h"
#include "compiler/RequesterWatch.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Executor.h"
#include "execution/MThreadRecoverer.h"
#include "logging/LoggingService.h"
#include "persistence/PersistInterface.h"
#include "runtime/ZavuvivivuException.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/TestTreeWalker.h"
#include "types/CDPackage.h"
#include "types/CompilerException.h"
#include "types/Monitor.h"
#include "types/MonitorAdder.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::veloq::logging::LoggingService;
using testsupport::LogLineRecorder;
using testsupport::TestTreeWalker;

const char kEvent[] = "event E {\n  integer i;\n}\n";

CodeSource::Ref source(const std::string& text, const std::string& file = "test.mon") {
  return CodeSource::Ref(new CodeSource(CodeSource::VUZEZEZOVUVER, file, text), "test");
}

// A name of its own for each object a test declares.
std::string fresh(const std::string& stem) {
  static unsigned made = 0;
  return "moncompiler." + stem + std::to_string(++made);
}

// VQ_COMPILEPASSLIMIT for a scope (unset for nullopt), restored afterwards.
class PassLimit {
 public:
  explicit PassLimit(const std::optional<std::string>& value) {
    if (const char* was = std::getenv("VQ_COMPILEPASSLIMIT")) saved_ = was;
    if (value) {
      setenv("VQ_COMPILEPASSLIMIT", value->c_str(), 1);
    } else {
      unsetenv("VQ_COMPILEPASSLIMIT");
    }
  }
  ~PassLimit() {
    if (saved_) {
      setenv("VQ_COMPILEPASSLIMIT", saved_->c_str(), 1);
    } else {
      unsetenv("VQ_COMPILEPASSLIMIT");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// What one compilation gave back.
struct Outcome {
  std::vector<Executor*> executors;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
};

class MonCompilerTest : public ::testing::Test {
 protected:
  void SetUp() override { NameStore::makingBuiltins = false; }
  void TearDown() override {
    ZavuvivivuImplementation::llvmRuntimeEnabled = false;
    ZavuvivivuImplementation::nooptimize = false;
  }

  // Compiles text through begin, conclude and reportProblems; the
  // compilation is destroyed before this returns.
  Outcome compile(const std::string& text, const std::string& file = "test.mon") { return compile(source(text, file)); }
  Outcome compile(CodeSource::Ref src) {
    Outcome out;
    MonCompiler compiler(std::move(src));
    compiler.begin();
    vqtl::Vector<Executor*> executors = compiler.conclude();
    for (unsigned long i = 0; i < executors.count(); ++i) out.executors.push_back(executors[i]);
    vqtl::Vector<std::string> warnings;
    vqtl::Vector<std::string> errors;
    compiler.reportProblems(warnings, errors);
    for (unsigned long i = 0; i < warnings.count(); ++i) out.warnings.push_back(warnings[i]);
    for (unsigned long i = 0; i < errors.count(); ++i) out.errors.push_back(errors[i]);
    return out;
  }

  TestTreeWalker::ScopedInstall walkers_;
};

// Records the phases of a compilation, each with whether it ran on a pool
// worker and saw the whole tree.
struct PhaseRecorder {
  std::vector<std::string> phases;
  bool allOnPool = true;
  bool allSawTree = true;

  void note(const std::string& phase, void* walker) {
    phases.push_back(phase);
    allOnPool = allOnPool && Compiler::BigStackJob::compilerJob.get() != nullptr;
    allSawTree = allSawTree && !TestTreeWalker::walk(walker).empty();
  }

  // Rules recording every phase; the analysis changes in its first pass.
  TestTreeWalker::Script script() {
    TestTreeWalker::Script s;
    s.checkCode = [this](void* w, CodeSource*, Compiler::NameStoreLog*) { note("check", w); };
    s.trackLocals = [this](void* w) { note("track", w); };
    s.analyse = [this](void* w, bool* changed, bool report) {
      *changed = !report && std::count(phases.begin(), phases.end(), "analyse") == 0;
      note(report ? "report" : "analyse", w);
    };
    s.generateByteCode = [this](void* w) { note("bytecode", w); };
    s.generateNative = [this](void* w) { note("native", w); };
    return s;
  }
};

TEST_F(MonCompilerTest, PhasesRunInOrderOnThePoolOverTheTree) {
  LogLineRecorder log(LoggingService::DEBUG);
  PhaseRecorder recorder;
  TestTreeWalker::ScriptedRules rules(recorder.script());
  Outcome out = compile(kEvent);
  EXPECT_TRUE(out.errors.empty());
  EXPECT_EQ(0u, out.executors.size());
  EXPECT_EQ((std::vector<std::string>{"check", "track", "analyse", "analyse", "report", "bytecode"}), recorder.phases);
  EXPECT_TRUE(recorder.allOnPool);
  EXPECT_TRUE(recorder.allSawTree);
}

TEST_F(MonCompilerTest, SettingsChooseTheGeneratorAndTheAnalysis) {
  // The native generator serves only a process prepared for native code.
  testsupport::prepareNativeCodeOnce();
  struct Case {
    bool native;
    bool nooptimize;
    int level;  // of the application-events logger
    std::vector<std::string> phases;
  } cases[] = {
      {false, false, LoggingService::DEBUG, {"check", "track", "analyse", "analyse", "report", "bytecode"}},
      {true, false, LoggingService::DEBUG, {"check", "track", "analyse", "analyse", "report", "native"}},
      {false, false, LoggingService::INFO, {"check", "track", "analyse", "analyse", "bytecode"}},
      {false, true, LoggingService::DEBUG, {"check", "track", "bytecode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.native ? "native" : "byte code") + (c.nooptimize ? " nooptimize" : "") + " level " +
                 std::to_string(c.level));
    LogLineRecorder log(c.level);
    ZavuvivivuImplementation::llvmRuntimeEnabled = c.native;
    ZavuvivivuImplementation::nooptimize = c.nooptimize;
    PhaseRecorder recorder;
    TestTreeWalker::ScriptedRules rules(recorder.script());
    EXPECT_TRUE(compile(kEvent).errors.empty());
    EXPECT_EQ(c.phases, recorder.phases);
  }
}

TEST_F(MonCompilerTest, NativeCodeAskedForWithoutANativeGeneratorIsByteCode) {
  ZavuvivivuImplementation::llvmRuntimeEnabled = true;
  PhaseRecorder recorder;
  TestTreeWalker::Script script = recorder.script();
  script.generateNative = nullptr;
  TestTreeWalker::ScriptedRules rules(script);
  EXPECT_TRUE(compile(kEvent).errors.empty());
  ASSERT_FALSE(recorder.phases.empty());
  EXPECT_EQ("bytecode", recorder.phases.back());
}

// One member as a package stores it: the zlib stream of raw, complemented.
std::vector<unsigned char> packageOf(const std::string& name, const std::string& text) {
  const std::string raw = name + std::string(1, '\0') + "VUZEZEZOVUVER" + std::string(1, '\0') + text;
  uLongf size = compressBound(raw.size());
  std::vector<unsigned char> member(size);
  EXPECT_EQ(Z_OK, compress2(member.data(), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 1));
  member.resize(size);
  std::vector<unsigned char> out{'V', 'e', 'l', 'o', 'q', 'V', 'I', 'Z', 0x31, 0x00};
  for (unsigned char b : member) out.push_back(static_cast<unsigned char>(~b));
  return out;
}

TEST_F(MonCompilerTest, APackageMemberHasNoReportingPass) {
  LogLineRecorder log(LoggingService::DEBUG);
  const std::vector<unsigned char> bytes = packageOf("m.mon", kEvent);
  CDPackage::Ref package(new CDPackage("p.viz", bytes.data(), static_cast<unsigned>(bytes.size())), "test");
  CodeSource::Ref member = CodeSource::createSource(package, 0);
  EXPECT_TRUE(MonCompiler(member).isVIZ());
  EXPECT_FALSE(MonCompiler(source(kEvent)).isVIZ());

  PhaseRecorder recorder;
  TestTreeWalker::ScriptedRules rules(recorder.script());
  EXPECT_TRUE(compile(member).errors.empty());
  EXPECT_EQ((std::vector<std::string>{"check", "track", "analyse", "analyse", "bytecode"}), recorder.phases);
}

TEST_F(MonCompilerTest, WithoutACheckerNothingIsWalked) {
  LogLineRecorder log(LoggingService::INFO);
  PhaseRecorder recorder;
  TestTreeWalker::Script script = recorder.script();
  script.checkCode = nullptr;
  TestTreeWalker::ScriptedRules rules(script);
  Outcome out = compile(kEvent);
  EXPECT_TRUE(out.errors.empty());
  EXPECT_TRUE(recorder.phases.empty());
}

TEST_F(MonCompilerTest, FailuresOfThePhasesBecomeErrorsThatStopTheLaterPhases) {
  struct Case {
    const char* name;
    const char* failingPhase;
    std::function<void()> fail;
    Compiler::Problem problem;
    std::vector<std::string> phases;
  };
  const std::vector<std::string> all = {"check", "track", "analyse", "analyse", "bytecode"};
  const std::vector<Case> cases = {
      {"checker throws",
       "check",
       [] { throw std::runtime_error("no `such` type"); },
       {true, false, -1, -1, "no such type"},
       {"check"}},
      {"checker throws CompilerException",
       "check",
       [] { throw CompilerException(4, "bad `x`", "CompilerException"); },
       {true, false, -1, -1, "bad x"},
       {"check"}},
      {"generator throws CompilerException",
       "bytecode",
       [] { throw CompilerException(7, "bad `x`", "CompilerException"); },
       {true, false, 7, -1, "bad `x`"},
       all},
      {"generator throws",
       "bytecode",
       [] { throw std::runtime_error("out of `registers`"); },
       {true, false, -1, -1, "out of `registers`"},
       all},
      {"tracking throws",
       "track",
       [] { throw std::runtime_error("lost a local"); },
       {true, false, -1, -1, "lost a local"},
       {"check", "track"}},
      {"tracking throws CompilerException",
       "track",
       [] { throw CompilerException(3, "Nesting too deep: more than 10000 levels", "OtherInternalException"); },
       {true, false, 3, -1, "Nesting too deep: more than 10000 levels"},
       {"check", "track"}},
      {"analysis throws CompilerException",
       "analyse",
       [] { throw CompilerException(5, "too `deep`", "OtherInternalException"); },
       {true, false, 5, -1, "too `deep`"},
       {"check", "track", "analyse"}},
      {"analysis throws no exception class",
       "analyse",
       [] { throw 42; },
       {true, false, -1, -1, "Internal compiler error"},
       {"check", "track", "analyse"}},
      {"analysis exhausts memory",
       "analyse",
       [] { throw std::bad_alloc(); },
       {true, false, -1, -1, "std::bad_alloc"},
       {"check", "track", "analyse"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogLineRecorder log(LoggingService::INFO);
    PhaseRecorder recorder;
    TestTreeWalker::Script script = recorder.script();
    auto failing = [&](const std::string& phase) {
      if (phase == c.failingPhase) c.fail();
    };
    script.checkCode = [&](void* w, CodeSource*, Compiler::NameStoreLog*) {
      recorder.note("check", w);
      failing("check");
    };
    script.trackLocals = [&](void* w) {
      recorder.note("track", w);
      failing("track");
    };
    TestTreeWalker::Script base = recorder.script();
    script.analyse = [&, base](void* w, bool* changed, bool report) {
      base.analyse(w, changed, report);
      failing("analyse");
    };
    script.generateByteCode = [&](void* w) {
      recorder.note("bytecode", w);
      failing("bytecode");
    };
    TestTreeWalker::ScriptedRules rules(script);

    MonCompiler compiler(source(kEvent));
    compiler.begin();
    EXPECT_EQ(0u, compiler.conclude().count());
    EXPECT_EQ(c.phases, recorder.phases);
    ASSERT_EQ(1u, compiler.getProblems().count());
    const Compiler::Problem& p = compiler.getProblems()[0];
    EXPECT_EQ(c.problem.error, p.error);
    EXPECT_EQ(c.problem.line, p.line);
    EXPECT_EQ(c.problem.column, p.column);
    EXPECT_EQ(c.problem.message, p.message);
  }
}

TEST_F(MonCompilerTest, ACheckerErrorProblemStopsBeforeTracking) {
  LogLineRecorder log(LoggingService::INFO);
  PhaseRecorder recorder;
  TestTreeWalker::Script script = recorder.script();
  script.checkCode = [&](void* w, CodeSource*, Compiler::NameStoreLog*) {
    recorder.note("check", w);
    TestTreeWalker::compilationOf(w)->addProblem(Compiler::Problem{false, false, 2, 3, "unused"});
    TestTreeWalker::compilationOf(w)->addProblem(Compiler::Problem{true, false, 1, 0, "unknown type"});
  };
  TestTreeWalker::ScriptedRules rules(script);
  Outcome out = compile(kEvent, "errors.mon");
  EXPECT_EQ(std::vector<std::string>{"check"}, recorder.phases);
  EXPECT_EQ(std::vector<std::string>{"Line 2: unused"}, out.warnings);
  EXPECT_EQ(std::vector<std::string>{"Error on line 1: unknown type"}, out.errors);
  EXPECT_EQ((std::vector<std::string>{
                "Error injecting vuzezezovuver from file errors.mon: Error on line 1: unknown type (error reported to "
                "client)",
                "Warning injecting vuzezezovuver from file errors.mon: Line 2: unused"}),
            log.linesAt(LoggingService::WARN))
      << "sorted by line";
}

TEST_F(MonCompilerTest, ThePassLimitBoundsTheAnalysis) {
  const std::string warning =
      "Excessive looping detected in compiler: either a very long forward-referencing chain of action calls or an "
      "internal bug (set VQ_COMPILEPASSLIMIT in the environment to change limit)";
  struct Case {
    std::optional<std::string> limit;
    unsigned changingPasses;  // passes that leave the changed flag set
    unsigned passes;
    bool warns;
  } cases[] = {
      {"1", 5, 1, true},
      {"1", 0, 1, false},
      {"3", 2, 3, false},
      {"3", 3, 3, true},
      {std::nullopt, 1000, 100, true},
      {"0", 1000, 100, true},
      {"abc", 1000, 100, true},
      // The one rule of numbers: whole, blanks and a sign allowed.
      {"12abc", 1000, 100, true},
      {" 5", 1000, 5, true},
      {"+5 ", 1000, 5, true},
      {"-1", 150, 100, true},
      {"1e3", 1000, 100, true},
      {"0x10", 1000, 100, true},
      {"4294967296", 1000, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.limit ? *c.limit : std::string("unset")) + " changing " + std::to_string(c.changingPasses));
    PassLimit limit(c.limit);
    LogLineRecorder log(LoggingService::INFO);
    unsigned passes = 0;
    TestTreeWalker::Script script;
    script.checkCode = [](void*, CodeSource*, Compiler::NameStoreLog*) {};
    script.analyse = [&](void*, bool* changed, bool report) {
      ASSERT_FALSE(report) << "DEBUG is off";
      *changed = ++passes <= c.changingPasses;
    };
    TestTreeWalker::ScriptedRules rules(script);
    Outcome out = compile(kEvent);
    EXPECT_TRUE(out.errors.empty());
    EXPECT_EQ(c.passes, passes);
    EXPECT_EQ(c.warns, log.has(warning));
  }
}

// A checker that declares a type, and a monitor when monitorName is given,
// recording both in the compilation's log.
TestTreeWalker::Script declaring(const std::string& typeName, const std::string& monitorName, bool persistent = false) {
  TestTreeWalker::Script script;
  script.checkCode = [=](void*, CodeSource* src, Compiler::NameStoreLog* log) {
    log->types().addToEnd(new testsupport::FakeType(typeName.c_str(), NameStore::root));
    if (monitorName.empty()) return;
    auto* monitor = new Monitor(monitorName.c_str(), src, persistent);
    monitor->activate();
    if (persistent) monitor->initPersistenceSchema();
    log->monitors().addToEnd(monitor);
  };
  return script;
}

void deleteNamed(const std::string& name) {
  NameStore::Locker locked;
  delete NameStore::lookupLocked(name.c_str(), true);
}

// A client that leaves between two phases: no later phase runs, the one
// error says why, and what the check declared is undone.
TEST_F(MonCompilerTest, AClientThatLeavesStopsThePhasesAfterTheOneRunning) {
  const std::string type = fresh("T");
  TestTreeWalker::Script declare = declaring(type, "");
  for (const std::string& leaveDuring : {std::string("check"), std::string("track"), std::string("analyse")}) {
    PhaseRecorder recorder;
    TestTreeWalker::Script script = recorder.script();
    TestTreeWalker::Script recorded = script;
    script.checkCode = [&, recorded](void* w, CodeSource* src, Compiler::NameStoreLog* l) {
      declare.checkCode(w, src, l);
      recorded.checkCode(w, src, l);
    };
    TestTreeWalker::ScriptedRules rules(script);
    RequesterWatch::Scope watch([&] { return !recorder.phases.empty() && recorder.phases.back() == leaveDuring; });
    Outcome out = compile(kEvent, "left.mon");
    EXPECT_EQ(leaveDuring, recorder.phases.back()) << "no later phase";
    EXPECT_EQ(std::vector<std::string>{RequesterWatch::kAbandoned}, out.errors) << leaveDuring;
    EXPECT_EQ(0u, out.executors.size());
    EXPECT_EQ(nullptr, NameStore::lookup(type, true)) << leaveDuring;
  }
}

TEST_F(MonCompilerTest, ASyntaxErrorFailsTheCompilationAndUndoesWhatWasDeclared) {
  LogLineRecorder log(LoggingService::INFO);
  const std::string type = fresh("T");
  bool checked = false;
  TestTreeWalker::Script script = declaring(type, "");
  TestTreeWalker::Script base = script;
  script.checkCode = [&, base](void* w, CodeSource* src, Compiler::NameStoreLog* l) {
    checked = true;
    base.checkCode(w, src, l);
  };
  TestTreeWalker::ScriptedRules rules(script);
  Outcome out = compile(std::string(kEvent) + "event F {\n  integer j\n}\n", "broken.mon");
  EXPECT_TRUE(checked) << "the rest of the tree is still checked";
  EXPECT_EQ(0u, out.executors.size());
  EXPECT_TRUE(out.warnings.empty());
  ASSERT_EQ(1u, out.errors.size());
  const std::vector<std::string> warned = log.linesAt(LoggingService::WARN);
  ASSERT_EQ(1u, warned.size());
  EXPECT_EQ("Error injecting vuzezezovuver from file broken.mon: " + out.errors[0] + " (error reported to client)",
            warned[0]);
  EXPECT_EQ(nullptr, NameStore::lookup(type, true));
}

TEST_F(MonCompilerTest, AnEmptySourceCompilesToNothing) {
  LogLineRecorder log(LoggingService::INFO);
  PhaseRecorder recorder;
  TestTreeWalker::ScriptedRules rules(recorder.script());
  CodeSource::Ref empty = source("", "empty.mon");
  Outcome out = compile(empty);
  EXPECT_TRUE(out.warnings.empty());
  EXPECT_TRUE(out.errors.empty());
  EXPECT_EQ(0u, out.executors.size());
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(1u, lines.size());
  const std::string expected = testsupport::format(
      "Injected VuzezezOvuver from file empty.mon (%s), size 1 bytes, compile time ", empty->getHash());
  EXPECT_EQ(expected, lines[0].substr(0, expected.size()));
  EXPECT_EQ(" seconds", lines[0].substr(lines[0].size() - 8));
}

TEST_F(MonCompilerTest, SuccessCommitsMonitorsAndTypesAndAddsNewMonitors) {
  LogLineRecorder log(LoggingService::INFO);
  const std::string first = fresh("T");
  const std::string second = fresh("T");
  const std::string monitor = fresh("M");
  TestTreeWalker::Script one = declaring(first, monitor);
  TestTreeWalker::Script two = declaring(second, "");
  TestTreeWalker::Script script;
  script.checkCode = [&](void* w, CodeSource* src, Compiler::NameStoreLog* l) {
    one.checkCode(w, src, l);
    two.checkCode(w, src, l);
  };
  TestTreeWalker::ScriptedRules rules(script);
  CodeSource::Ref src = source(kEvent, "good.mon");
  Outcome out = compile(src);
  EXPECT_TRUE(out.errors.empty());
  ASSERT_EQ(1u, out.executors.size());
  auto* adder = dynamic_cast<MonitorAdder*>(out.executors[0]);
  ASSERT_NE(nullptr, adder);
  EXPECT_EQ(NameStore::lookup(monitor, true), adder->getMonitor());
  EXPECT_NE(nullptr, adder->getEvent()) << "a fresh globals event";
  EXPECT_NE(nullptr, NameStore::lookup(first, true));
  EXPECT_NE(nullptr, NameStore::lookup(second, true));
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("Added monitor " + monitor, lines[0]);
  EXPECT_EQ("Added type " + second, lines[1]) << "types last to first";
  EXPECT_EQ("Added type " + first, lines[2]);
  EXPECT_EQ(0u, lines[3].find(testsupport::format("Injected VuzezezOvuver from file good.mon (%s), size %u bytes",
                                                  src->getHash(), src->getLength())));
  delete adder;
  deleteNamed(monitor);
  deleteNamed(second);
  deleteNamed(first);
}

TEST_F(MonCompilerTest, AFailedGenerationRollsBackEverythingDeclared) {
  LogLineRecorder log(LoggingService::INFO);
  const std::string type = fresh("T");
  const std::string monitor = fresh("M");
  TestTreeWalker::Script script = declaring(type, monitor);
  script.generateByteCode = [](void*) { throw CompilerException(3, "cannot generate", "CompilerException"); };
  TestTreeWalker::ScriptedRules rules(script);
  {
    MonCompiler compiler(source(kEvent));
    compiler.begin();
    EXPECT_EQ(0u, compiler.conclude().count());
    // The compilation holds the name store's locks until it is destroyed.
    ASSERT_EQ(1u, compiler.getProblems().count());
    EXPECT_EQ(3, compiler.getProblems()[0].line);
  }
  EXPECT_EQ(nullptr, NameStore::lookup(type, true));
  EXPECT_EQ(nullptr, NameStore::lookup(monitor, true));
  for (const std::string& line : log.lines()) {
    EXPECT_NE(0u, line.find("Added")) << line;
    EXPECT_NE(0u, line.find("Injected")) << line;
  }
}

TEST_F(MonCompilerTest, ARehearsalRunsEveryPhaseThenUndoesWhatASuccessWouldCommit) {
  LogLineRecorder log(LoggingService::INFO);
  const std::string type = fresh("T");
  const std::string monitor = fresh("M");
  PhaseRecorder recorder;
  TestTreeWalker::Script script = recorder.script();
  TestTreeWalker::Script declare = declaring(type, monitor);
  script.checkCode = [&](void* w, CodeSource* src, Compiler::NameStoreLog* l) {
    declare.checkCode(w, src, l);
    recorder.note("check", w);
  };
  TestTreeWalker::ScriptedRules rules(script);
  {
    MonCompiler compiler(source(kEvent));
    compiler.begin();
    compiler.rehearse();
    // Undone at once, not when the compilation is destroyed: the name store's
    // locks are free again.
    EXPECT_EQ(nullptr, NameStore::lookup(type, true));
    EXPECT_EQ(nullptr, NameStore::lookup(monitor, true));
    EXPECT_FALSE(Compiler::NameStoreLog::live());
    EXPECT_EQ(0u, compiler.getProblems().count());
  }
  // At INFO the analysis has no reporting pass.
  EXPECT_EQ((std::vector<std::string>{"check", "track", "analyse", "analyse", "bytecode"}), recorder.phases);
  for (const std::string& line : log.lines()) {
    EXPECT_NE(0u, line.find("Added")) << line;
    EXPECT_NE(0u, line.find("Injected")) << line;
  }
}

TEST_F(MonCompilerTest, ARehearsalReportsTheProblemsOfTheSource) {
  const std::string type = fresh("T");
  TestTreeWalker::Script script = declaring(type, "");
  script.generateByteCode = [](void*) { throw CompilerException(3, "cannot generate", "CompilerException"); };
  TestTreeWalker::ScriptedRules rules(script);
  MonCompiler compiler(source(kEvent));
  compiler.begin();
  compiler.rehearse();
  vqtl::Vector<std::string> warnings;
  vqtl::Vector<std::string> errors;
  compiler.reportProblems(warnings, errors);
  ASSERT_EQ(1u, errors.count());
  EXPECT_NE(std::string::npos, errors[0].find("cannot generate"));
  EXPECT_EQ(nullptr, NameStore::lookup(type, true));
}

TEST_F(MonCompilerTest, AGeneratorThatCannotWalkTheTreeFailsTheInjectionWithOneProblem) {
  const std::string type = fresh("T");
  const std::string monitor = fresh("M");
  TestTreeWalker::Script script = declaring(type, monitor);
  // Two recognition errors, each only logged by the error display.
  script.generateByteCode = [](void* w) {
    TestTreeWalker::reject(w);
    TestTreeWalker::reject(w);
  };
  TestTreeWalker::ScriptedRules rules(script);
  {
    MonCompiler compiler(source(kEvent));
    compiler.begin();
    EXPECT_EQ(0u, compiler.conclude().count());
    ASSERT_EQ(1u, compiler.getProblems().count());
    const Compiler::Problem& p = compiler.getProblems()[0];
    EXPECT_TRUE(p.error);
    EXPECT_EQ(std::string(Compiler::kTreeWalkingError), p.message);
  }
  EXPECT_EQ(nullptr, NameStore::lookup(type, true));
  EXPECT_EQ(nullptr, NameStore::lookup(monitor, true));
}

TEST_F(MonCompilerTest, AMonitorRecoveredFromTheStoreGetsNoAdder) {
  LogLineRecorder log(LoggingService::INFO);
  testsupport::TemporaryPersistence store;
  store->setState(persistence::PersistInterface::RECOVERING);
  MThreadRecoverer recoverer;
  ZavuvivivuImplementation::_recoveryState = &recoverer;
  const std::string type = fresh("T");
  const std::string recovered = fresh("P");
  const std::string added = fresh("N");
  TestTreeWalker::Script persistent = declaring(type, recovered, true);
  TestTreeWalker::Script plain = declaring(fresh("T"), added);
  std::string plainType;
  TestTreeWalker::Script script;
  script.checkCode = [&](void* w, CodeSource* src, Compiler::NameStoreLog* l) {
    persistent.checkCode(w, src, l);
    plain.checkCode(w, src, l);
    plainType = l->types().last().item()->getFullName();
  };
  TestTreeWalker::ScriptedRules rules(script);
  Outcome out = compile(kEvent);
  ZavuvivivuImplementation::_recoveryState = nullptr;
  store->setState(persistence::PersistInterface::RUNNING);
  ASSERT_EQ(1u, out.executors.size());
  auto* adder = dynamic_cast<MonitorAdder*>(out.executors[0]);
  ASSERT_NE(nullptr, adder);
  EXPECT_EQ(added, adder->getMonitor()->getFullName());
  delete adder;
  deleteNamed(added);
  deleteNamed(recovered);
  deleteNamed(plainType);
  deleteNamed(type);
}

TEST_F(MonCompilerTest, CompileTimeObjectIdsRise) {
  const uint64_t first = ZavuvivivuRoutine::getCompileTimeObjId();
  EXPECT_EQ(first + 1, ZavuvivivuRoutine::getCompileTimeObjId());
}

// Last: the pool is gone for the rest of the process.
TEST_F(MonCompilerTest, AfterReleaseBeginIsRefused) {
  Compiler::release();
  MonCompiler compiler(source(kEvent));
  try {
    compiler.begin();
    ADD_FAILURE() << "no exception";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Zavuvivivu is shutting down", e.what());
    EXPECT_STREQ("OtherInternalException", e.getType());
  }
  EXPECT_EQ(nullptr, compiler.getTree());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
