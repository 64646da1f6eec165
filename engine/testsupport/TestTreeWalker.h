// testsupport::TestTreeWalker: a stand-in for the generated tree walkers
// (semantic checker, local tracking, ...) that the compilation phases reach
// through the TreeWalkers table. It is the runtime's plain tree parser over
// the compiler's node stream: it walks the real tree node by node and can be
// made to fail the way a generated walker fails on a node it does not expect
// (a recognition exception reported through its error-display entry).
//
//   TestTreeWalker::ScopedInstall install;   // fills every table entry
//   compiler.semanticCheckerInit();
//   TestTreeWalker::reject(compiler.getChecker());
//
// Thread safety: install and remove while no compilation runs.
#ifndef VQENGINE_TESTSUPPORT_TESTTREEWALKER_H
#define VQENGINE_TESTSUPPORT_TESTTREEWALKER_H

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

  // Walks the whole node stream from its start and returns the type of
  // every node in stream order (DOWN and UP markers included).
  static std::vector<unsigned> walk(void* walker);
  // Reports a recognition error at the current node, as a generated walker
  // does on a node it cannot match.
  static void reject(void* walker);
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
