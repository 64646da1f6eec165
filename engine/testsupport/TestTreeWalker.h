// testsupport::TestTreeWalker: a stand-in for the generated tree walkers
// (semantic checker, local tracking, ...) that the compilation phases reach
// through the TreeWalkers table. It is the runtime's plain tree parser over
// the compiler's node stream: it walks the real tree node by node and can be
// made to fail the way a generated walker fails on a node it does not expect
// (a recognition exception reported through its error-display entry).
// The entry rules the phases call (TreeWalkerRules) are scripted by the test
// with functions (ScriptedRules), so a test decides what a "checker"
// declares, reports or throws and how many passes an "analysis" changes.
//
//   TestTreeWalker::ScopedInstall install;   // fills every table entry
//   compiler.semanticCheckerInit();
//   TestTreeWalker::reject(compiler.getChecker());
//
//   TestTreeWalker::Script script;
//   script.checkCode = [&](void* checker, CodeSource*, Compiler::NameStoreLog* log) { ... };
//   TestTreeWalker::ScriptedRules rules(script);   // other rules: not linked
//
// Thread safety: install and remove while no compilation runs; the scripted
// functions run on whatever thread runs the phase (a compiler-pool worker).
#ifndef VQENGINE_TESTSUPPORT_TESTTREEWALKER_H
#define VQENGINE_TESTSUPPORT_TESTTREEWALKER_H

#include <functional>
#include <string>
#include <vector>

#include "compiler/TreeWalkers.h"

namespace com::veloq::zavuvivivu::testsupport {

class TestTreeWalker {
 public:
  // The table entry that makes, reaches and frees test walkers.
  static TreeWalkerEntry entry();

  // Fills every entry of the table with test walkers; restores the previous
  // table when it goes.
  class ScopedInstall {
   public:
    ScopedInstall();
    ~ScopedInstall();
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;

   private:
    TreeWalkers saved_;
  };

  // What each entry rule does; an empty function leaves its rule null.
  struct Script {
    std::function<void(void* checker, CodeSource* source, Compiler::NameStoreLog* log)> checkCode;
    std::function<ZavuvivivuType*(void* checker, CodeSource* source, Compiler::NameStoreLog* log, bool fromJava)>
        checkSoloEvent;
    std::function<ExpressionResult(void* checker, Compiler::NameStoreLog* log)> checkTypeDeriver;
    std::function<ZavuvivivuType*(void* checker, ZavuvivivuTypeDependent* scope)> checkTypeDeclarationPlugin;
    std::function<void(void* walker)> trackLocals;
    std::function<void(void* walker, bool* changed, bool report)> analyse;
    std::function<void(void* generator)> generateByteCode;
    std::function<void(void* generator)> generateNative;
  };

  // While it lives, treeWalkers().rules calls the script's functions (a
  // copy); the previous rules return at destruction. One at a time.
  class ScriptedRules {
   public:
    explicit ScriptedRules(Script script);
    ~ScriptedRules();
    ScriptedRules(const ScriptedRules&) = delete;
    ScriptedRules& operator=(const ScriptedRules&) = delete;

   private:
    Script script_;
    TreeWalkerRules saved_;
  };

  // The compilation a walker made by entry() reports to (its recogniser's
  // user pointer, set by the phase that made it), or null.
  static Compiler* compilationOf(void* walker);

  // Walks the whole node stream from its start and returns the type of
  // every node in stream order (DOWN and UP markers included).
  static std::vector<unsigned> walk(void* walker);
  // Reports a recognition error at the current node, as a generated walker
  // does on a node it cannot match.
  static void reject(void* walker);
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
