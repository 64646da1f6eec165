// The analysis service's compilations: parses side by side on the pool and
// checks in creation order, the parse cache, the active count, the name
// store kept or left as it was, the type flags, and a job that ends however
// its check fails.
#include "compiler/VUVUvoroCompiler.h"

#include <antlr3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "compiler/BigStackJob.h"
#include "types/CompilerException.h"
#include "compiler/VUVUvoroCache.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/TestTreeWalker.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::TestTreeWalker;
using Flag = VUVUvoroCompiler::TypeFlag;
using CompilationRef = std::shared_ptr<VUVUvoroCompiler>;

const char kEvent[] = "event E {\n  integer i;\n}\n";

// Each call makes a separate CodeSource, even for equal arguments. The cache test uses this to
// show that a parse is found again by file name and text, not by the identity of the source
// object.
CodeSource::Ref source(const std::string& file, const std::string& text = kEvent) {
  return CodeSource::Ref(new CodeSource(CodeSource::VUZEZEZOVUVER, file, text), "test");
}

// A name of its own for each object a test declares.
std::string fresh(const std::string& stem) {
  // The counter runs on for the whole process, as the name store does, so a name left behind by
  // one test cannot collide with a later one. It is a plain integer: call this from the test's own
  // thread, not from a scripted check.
  static unsigned made = 0;
  return "vuvuvorocompiler." + stem + std::to_string(++made);
}

void deleteNamed(const std::string& name) {
  // Lookup and delete happen under one lock, so the object found is still the one deleted. If the
  // name is not held, the lookup gives null and the delete does nothing.
  NameStore::Locker locked;
  delete NameStore::lookupLocked(name.c_str(), true);
}

// The analysis compilation a scripted checker works for.
VUVUvoroCompiler* compilationOf(void* checker) {
  // The walker hands out the compilation by its base type; the cast gives null if it is of another
  // kind.
  return dynamic_cast<VUVUvoroCompiler*>(TestTreeWalker::compilationOf(checker));
}

// The first node of tree, depth first, whose text is text; null if none.
ANTLR3_BASE_TREE_struct* nodeWithText(ANTLR3_BASE_TREE_struct* tree, const char* text) {
  // A node without text is no match, but its children are still searched. The node itself is
  // tested before its children, so an outer match wins over a deeper one.
  pANTLR3_STRING own = tree->getText(tree);
  if (own != nullptr && std::strcmp(reinterpret_cast<const char*>(own->chars), text) == 0) return tree;
  for (ANTLR3_UINT32 i = 0; i < tree->getChildCount(tree); ++i) {
    auto* child = static_cast<ANTLR3_BASE_TREE_struct*>(tree->getChild(tree, i));
    if (ANTLR3_BASE_TREE_struct* found = nodeWithText(child, text)) return found;
  }
  return nullptr;
}

class VUVUvoroCompilerTest : public ::testing::Test {
 protected:
  // Four workers are more than the three jobs of the largest build in these tests. With a single
  // worker the checks could come out in creation order by themselves, and the order test would
  // prove little.
  static void SetUpTestSuite() { Compiler::setPoolSize(4); }
  void SetUp() override { NameStore::makingBuiltins = false; }

  // All compilations of a test share the fixture's cache, which is how a later one can find an
  // earlier one's parse.
  CompilationRef make(const CodeSource::Ref& src, bool noEffect = false, CodeSource::Ref replaced = nullptr) {
    return std::make_shared<VUVUvoroCompiler>(src, cache_, noEffect, std::move(replaced));
  }

  // Starts the compilations as one build and waits for the last; the active
  // count is back at 0 then.
  void build(const std::vector<CompilationRef>& compilations) {
    // Each go() returns the semaphore its job posts when done, and the next compilation receives
    // it as its predecessor. For a, b, c: a gets null, b gets a's semaphore, c gets b's, and
    // waiting for c's covers all three. The caller's list keeps the compilations alive until then.
    com::veloq::Semaphore* previous = nullptr;
    for (const CompilationRef& compilation : compilations) previous = compilation->go(previous, &active_);
    // Null only for an empty list, where there is nothing to wait for.
    if (previous != nullptr) previous->wait();
    EXPECT_EQ(0u, active_.load());
  }

  // Members are destroyed in reverse order, so the installed walkers outlast the cache and the
  // counter. Compilations and ScriptedRules are locals of the test bodies and are gone before any
  // of these.
  TestTreeWalker::ScopedInstall walkers_;
  VUVUvoroCache cache_;
  std::atomic<uint32_t> active_{0};
};

TEST_F(VUVUvoroCompilerTest, ChecksRunOnThePoolInCreationOrderOverTheTree) {
  std::mutex mutex;
  std::vector<std::string> checked;
  bool allOnPool = true;
  bool allSawTree = true;
  TestTreeWalker::Script script;
  script.checkCode = [&](void* checker, CodeSource* src, Compiler::NameStoreLog* log) {
    // The first check dawdles: a later one that did not wait would overtake.
    if (checked.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> held(mutex);
    checked.emplace_back(src->getFilename());
    // Null here would mean that the check ran on a thread with no compiler job, such as the test's
    // own.
    allOnPool = allOnPool && Compiler::BigStackJob::compilerJob.get() != nullptr;
    allSawTree = allSawTree && !TestTreeWalker::walk(checker).empty() && log != nullptr;
  };
  TestTreeWalker::ScriptedRules rules(script);
  std::vector<CompilationRef> compilations{make(source("a.mon")), make(source("b.mon")), make(source("c.mon"))};
  build(compilations);
  EXPECT_EQ((std::vector<std::string>{"a.mon", "b.mon", "c.mon"}), checked);
  EXPECT_TRUE(allOnPool);
  EXPECT_TRUE(allSawTree);
  for (const CompilationRef& compilation : compilations) {
    EXPECT_EQ(0u, compilation->getProblems().count());
    EXPECT_EQ(nullptr, compilation->getTree()) << "the finished compilation keeps no parse";
  }
}

TEST_F(VUVUvoroCompilerTest, AJobWaitingForItsPredecessorDoesNotCountAsActive) {
  // 99 is a value no count here can reach, so the final comparison also fails if the first check
  // never ran.
  std::atomic<uint32_t> seenWhileFirstChecked{99};
  TestTreeWalker::Script script;
  script.checkCode = [&](void* checker, CodeSource*, Compiler::NameStoreLog*) {
    if (std::strcmp(compilationOf(checker)->getSource()->getFilename(), "first.mon") != 0) return;
    // The second job parses, then waits for this check: only this one runs.
    for (int i = 0; i < 5000 && active_.load() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seenWhileFirstChecked = active_.load();
  };
  TestTreeWalker::ScriptedRules rules(script);
  build({make(source("first.mon")), make(source("second.mon"))});
  EXPECT_EQ(1u, seenWhileFirstChecked.load());
}

TEST_F(VUVUvoroCompilerTest, ACleanParseIsCachedAndReusedWhileItsTextIsUnchanged) {
  std::vector<bool> sawTree;
  TestTreeWalker::Script script;
  script.checkCode = [&](void* checker, CodeSource*, Compiler::NameStoreLog*) {
    sawTree.push_back(!TestTreeWalker::walk(checker).empty());
  };
  TestTreeWalker::ScriptedRules rules(script);
  const std::string file = fresh("cached") + ".mon";

  CodeSource::Ref first = source(file);
  build({make(first)});
  // A non-touching lookup, so that inspecting the cache does not itself advance the last use
  // compared further down.
  VUVUvoroCache::ParserRef cached = cache_.lookup(*first, false);
  ASSERT_TRUE(cached);
  const uint64_t firstUse = *cache_.getLastUse(file);

  // A new source of the same text: the compilation takes the cached parse,
  // checks its tree again and refreshes the entry.
  CodeSource::Ref again = source(file);
  CompilationRef reuse = make(again);
  // The parse is already there before go(): the compilation takes it from the cache when it is
  // constructed.
  EXPECT_EQ(cached, reuse->getParse());
  build({reuse});
  EXPECT_EQ((std::vector<bool>{true, true}), sawTree);
  // Taking the parse must count as a use, or files in steady use would look like the oldest
  // entries when the cache expires one.
  EXPECT_GT(*cache_.getLastUse(file), firstUse);
  EXPECT_EQ(cached, cache_.lookup(*again, false)) << "the cache keeps the parse the compilation gave up";

  // Changed text misses; with a syntax error it is checked but not cached.
  CodeSource::Ref broken = source(file, std::string(kEvent) + "event F {\n  integer j\n}\n");
  CompilationRef changed = make(broken);
  EXPECT_NE(cached, changed->getParse());
  build({changed});
  EXPECT_EQ(3u, sawTree.size());
  ASSERT_LT(0u, changed->getProblems().count());
  EXPECT_TRUE(changed->getProblems()[0].syntax);
  EXPECT_FALSE(cache_.lookup(*broken, false));
}

TEST_F(VUVUvoroCompilerTest, ASourceWithoutTreeIsNotCheckedButLetsTheNextProceed) {
  std::vector<std::string> checked;
  TestTreeWalker::Script script;
  script.checkCode = [&](void*, CodeSource* src, Compiler::NameStoreLog*) { checked.emplace_back(src->getFilename()); };
  TestTreeWalker::ScriptedRules rules(script);
  const std::string empty = fresh("empty") + ".mon";
  CompilationRef nothing = make(source(empty, ""));
  // The source without a tree goes first on purpose: its job must post its semaphore although it
  // checks nothing, otherwise the second job would wait forever and the build would hang.
  build({nothing, make(source("after.mon"))});
  EXPECT_EQ((std::vector<std::string>{"after.mon"}), checked);
  EXPECT_TRUE(nothing->getFlags().empty());
  EXPECT_EQ(0u, nothing->getProblems().count());
  EXPECT_FALSE(cache_.getLastUse(empty).has_value());
}

TEST_F(VUVUvoroCompilerTest, WithoutACheckerOnlyTheParseRuns) {
  // An empty script leaves checkCode unset, so the jobs have no check to call.
  TestTreeWalker::ScriptedRules rules(TestTreeWalker::Script{});
  CompilationRef broken = make(source("nochecker.mon", "event {"));
  build({broken, make(source("nochecker2.mon"))});
  EXPECT_FALSE(broken->safe()) << "syntax problems are still collected";
}

// Declares a fresh type through the log and records whether the replaced
// source's names were hidden while the check ran.
struct DeclaringChecker {
  std::string declared = fresh("Declared");
  std::vector<std::string> hidden;
  uint64_t suppressorsDuringCheck = 0;
  std::vector<std::string> watched;

  TestTreeWalker::Script script() {
    TestTreeWalker::Script s;
    s.checkCode = [this](void*, CodeSource*, Compiler::NameStoreLog* log) {
      // Entering the type in the log is what lets the job undo the declaration later; the tests
      // then look the name up to see whether it was kept.
      log->types().addToEnd(new testsupport::FakeType(declared.c_str(), NameStore::root));
      suppressorsDuringCheck = NamedObject::Suppressor::live;
      for (const std::string& name : watched) {
        // The lambda takes no Locker of its own, so it counts on the name store being held already
        // while a check runs.
        NamedObject* object = NameStore::lookupLocked(name.c_str(), true);
        if (object != nullptr && object->isSuppressed()) hidden.push_back(name);
      }
    };
    return s;
  }
};

TEST_F(VUVUvoroCompilerTest, NormalModeKeepsWhatTheCheckDeclared) {
  DeclaringChecker checker;
  TestTreeWalker::ScriptedRules rules(checker.script());
  build({make(source("kept.mon"))});
  EXPECT_NE(nullptr, NameStore::lookup(checker.declared, true));
  EXPECT_EQ(0u, checker.suppressorsDuringCheck);
  // The name store outlives the test, so a declaration that was kept has to be deleted by hand.
  deleteNamed(checker.declared);
}

TEST_F(VUVUvoroCompilerTest, NoEffectModeHidesTheReplacedNamesAndUndoesTheCheck) {
  const std::string kept = fresh("Kept");
  const std::string gone = fresh("Gone");
  {
    NameStore::Locker locked;
    new testsupport::FakeType(kept.c_str(), NameStore::root);
  }
  // The manifest names two types but only one object exists, hence the single suppressor expected
  // during the check.
  CodeSource::Manifest manifest;
  manifest.add(kept);
  manifest.add(gone);  // its type was deleted already
  CodeSource::Ref replaced(new CodeSource(CodeSource::VUZEZEZOVUVER, "noeffect.mon", "", manifest), "test");

  DeclaringChecker checker;
  checker.watched = {kept};
  TestTreeWalker::ScriptedRules rules(checker.script());
  CompilationRef compilation = make(source("noeffect.mon"), true, replaced);
  EXPECT_TRUE(compilation->isNoEffect());
  build({compilation});

  EXPECT_EQ((std::vector<std::string>{kept}), checker.hidden);
  EXPECT_EQ(1u, checker.suppressorsDuringCheck) << "only the names still held are hidden";
  // Hiding lasts only as long as the compilation's job: once the build is over, no suppressor is
  // left and the kept type is visible again.
  EXPECT_EQ(0u, NamedObject::Suppressor::live);
  NamedObject* still = NameStore::lookup(kept, true);
  ASSERT_NE(nullptr, still);
  EXPECT_FALSE(still->isSuppressed());
  EXPECT_EQ(nullptr, NameStore::lookup(checker.declared, true)) << "the check's declarations are undone";
  EXPECT_TRUE(make(source("other.mon"))->suppressCurrentSource().empty()) << "no replaced source";
  deleteNamed(kept);
}

TEST_F(VUVUvoroCompilerTest, FlagsCarryLineColumnFromOneAndReadableNames) {
  const std::string name = fresh("Flagged");
  testsupport::FakeType* plain = nullptr;
  testsupport::FakeType* quoted = nullptr;
  {
    NameStore::Locker locked;
    plain = new testsupport::FakeType(name.c_str(), NameStore::root);
    // Both objects live side by side under different full names, yet a flag for this one must show
    // the plain name, which the comparison with name checks.
    quoted = new testsupport::FakeType(name.c_str(), NameStore::root);  // taken: gets a backquote
  }
  ASSERT_NE(plain->getFullName(), quoted->getFullName());
  bool sameMeta = false;
  bool nodesUntouched = false;
  TestTreeWalker::Script script;
  script.checkCode = [&](void* checker, CodeSource*, Compiler::NameStoreLog*) {
    VUVUvoroCompiler* compilation = compilationOf(checker);
    ANTLR3_BASE_TREE_struct* event = nodeWithText(compilation->getTree(), "event");
    ANTLR3_BASE_TREE_struct* member = nodeWithText(compilation->getTree(), "integer");
    compilation->addFlag(Flag(event, quoted, Flag::TYPEDECL));
    // The cast selects the constructor that takes a type. A null type still records a flag, with
    // an empty name.
    compilation->addFlag(Flag(member, static_cast<const ZavuvivivuType*>(nullptr), Flag::VALUE));
    // Backquotes are dropped wherever they stand: "`a`.b``" becomes "a.b".
    compilation->addFlag(Flag(member, "`a`.b``", Flag::EMIT));
    sameMeta = compilation->getNodeMeta(event) == compilation->getNodeMeta(member);
    nodesUntouched = event->u == nullptr && member->u == nullptr;
  };
  TestTreeWalker::ScriptedRules rules(script);
  CompilationRef compilation = make(source("flags.mon"));
  build({compilation});

  // Read after the job has given up its parse, so a flag must hold its own line, column and name
  // rather than point into the tree.
  const std::vector<Flag>& flags = compilation->getFlags();
  ASSERT_EQ(3u, flags.size());
  EXPECT_EQ(1u, flags[0].line);
  EXPECT_EQ(1u, flags[0].column) << "the first character of a line is column 1";
  EXPECT_EQ(name, flags[0].typeName);
  EXPECT_EQ(Flag::TYPEDECL, flags[0].usage);
  EXPECT_EQ(2u, flags[1].line);
  // Two spaces precede "integer", so its offset is 2 and its column, counted from 1, is 3.
  EXPECT_EQ(3u, flags[1].column);
  EXPECT_EQ("", flags[1].typeName);
  EXPECT_EQ("a.b", flags[2].typeName);
  EXPECT_TRUE(sameMeta);
  EXPECT_TRUE(nodesUntouched) << "a tree the cache shares carries no record of one compilation";
  deleteNamed(quoted->getFullName());
  deleteNamed(name);
}

TEST(VUVUvoroCompilerFlagTest, EachUsageHasItsWord) {
  // Indexed by the enumerator's value, so the order must match usage_t. The loop includes VALUE,
  // which is 6; the cast of 7 afterwards tries the first value past the end and expects null.
  const char* const words[] = {"LISTENER", "TYPEDECL", "ENQUEUE", "ROUTE", "EMIT", "SEND", "VALUE"};
  for (uint32_t usage = 0; usage <= Flag::VALUE; ++usage) {
    EXPECT_STREQ(words[usage], Flag::usageWord(static_cast<Flag::usage_t>(usage)));
  }
  EXPECT_EQ(nullptr, Flag::usageWord(static_cast<Flag::usage_t>(7)));
}

// However the check fails, the job ends: its done semaphore is posted, the
// active count falls, the next compilation of the build is checked, and the
// failure is a problem of the compilation. A failure the check reports as a
// compiler's keeps what it declared (normal mode); any other leaves the job
// and undoes it.
TEST_F(VUVUvoroCompilerTest, EveryFailureOfTheCheckEndsTheJobWithAProblem) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    int32_t line;
    const char* message;
    // Whether the declared type must still be in the name store once the job has ended.
    bool keeps;
  };
  const std::vector<Case> cases = {
      {"compiler exception", [] { throw CompilerException(7, "bad type", "CompilerException"); }, 7, "bad type", true},
      {"runtime error", [] { throw std::runtime_error("gone wrong"); }, -1, "gone wrong", true},
      {"logic error", [] { throw std::logic_error("not a runtime error"); }, -1, "not a runtime error", false},
      {"not an exception", [] { throw 42; }, -1, "Internal compiler error", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeclaringChecker declaring;
    bool nextChecked = false;
    TestTreeWalker::Script script = declaring.script();
    // A copy taken before checkCode is replaced. The new lambda calls the declaring check through
    // it; calling through script would make it call itself.
    TestTreeWalker::Script base = script;
    script.checkCode = [&](void* checker, CodeSource* src, Compiler::NameStoreLog* log) {
      if (std::strcmp(src->getFilename(), "next.mon") == 0) {
        nextChecked = true;
        return;
      }
      // The declaration comes before the failure, so that there is something to keep or to undo.
      base.checkCode(checker, src, log);
      c.fail();
    };
    TestTreeWalker::ScriptedRules rules(script);
    CompilationRef failing = make(source("failing.mon"));
    build({failing, make(source("next.mon"))});
    EXPECT_TRUE(nextChecked);
    ASSERT_EQ(1u, failing->getProblems().count());
    const Compiler::Problem& problem = failing->getProblems()[0];
    EXPECT_TRUE(problem.error);
    // Only the compiler exception carries a line, 7; the others report -1. The column is -1 in
    // every case.
    EXPECT_EQ(c.line, problem.line);
    EXPECT_EQ(-1, problem.column);
    EXPECT_EQ(c.message, problem.message);
    const bool kept = NameStore::lookup(declaring.declared, true) != nullptr;
    EXPECT_EQ(c.keeps, kept);
    if (kept) deleteNamed(declaring.declared);
  }
}

// Last: the pool is gone for the rest of the process.
TEST_F(VUVUvoroCompilerTest, AfterReleaseGoThrowsAndCountsNothing) {
  Compiler::release();
  // Constructing a compilation still works without the pool; only go() refuses.
  CompilationRef compilation = make(source("late.mon"));
  try {
    compilation->go(nullptr, &active_);
    ADD_FAILURE() << "no exception";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Zavuvivivu is shutting down", e.what());
  }
  // A count raised before the exception and never lowered would make the service believe that a
  // job is still running.
  EXPECT_EQ(0u, active_.load());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
