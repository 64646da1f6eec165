// The two analysis walkers' places in the walker table.
#include <antlr3.h>

#include "LocalTracking.h"
#include "OptimisationAnalysis.h"
#include "compiler/TreeWalkers.h"

namespace com::veloq::zavuvivivu::analysis {

namespace {

// Walkers travel through the table as void*, so these casts are unchecked: each entry must be
// given a pointer that came from the create function of the same walker.
pLocalTracking tracking(void* walker) { return static_cast<pLocalTracking>(walker); }
pOptimisationAnalysis analysis(void* walker) { return static_cast<pOptimisationAnalysis>(walker); }

void trackLocals(void* walker) { tracking(walker)->code(tracking(walker)); }

// The rule gets both the changed pointer and the report choice, since the pass keeps no such state
// in this file.
void analyse(void* walker, bool* changed, bool report) { analysis(walker)->code(analysis(walker), changed, report); }

// Fills the entries and rules when the engine library loads.
struct Registration {
  // Runs as a static initialiser of the library, so treeWalkers() has to give a usable table at
  // that time, and the analysis entries cannot be counted on before this has run.
  Registration() {
    TreeWalkers& table = treeWalkers();
    table.localTracking.create = [](ANTLR3_COMMON_TREE_NODE_STREAM_struct* nodes) -> void* {
      return LocalTrackingNew(nodes);
    };
    table.localTracking.recognizer = [](void* walker) -> ANTLR3_BASE_RECOGNIZER_struct* {
      return tracking(walker)->pTreeParser->rec;
    };
    table.localTracking.free = [](void* walker) { tracking(walker)->free(tracking(walker)); };
    table.optimisationAnalysis.create = [](ANTLR3_COMMON_TREE_NODE_STREAM_struct* nodes) -> void* {
      return OptimisationAnalysisNew(nodes);
    };
    table.optimisationAnalysis.recognizer = [](void* walker) -> ANTLR3_BASE_RECOGNIZER_struct* {
      return analysis(walker)->pTreeParser->rec;
    };
    table.optimisationAnalysis.free = [](void* walker) { analysis(walker)->free(analysis(walker)); };
    table.rules.trackLocals = &trackLocals;
    table.rules.analyse = &analyse;
  }
} registration;

}  // namespace

}  // namespace com::veloq::zavuvivivu::analysis
