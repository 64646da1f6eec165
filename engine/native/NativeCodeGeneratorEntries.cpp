// The native code generator's place in the walker table: the code generator
// built over LLVMBuilder, which MonCompiler runs instead of the byte-code
// generator while the compiled runtime is on. It produces the same byte code
// (the interpreter stays the fallback and the debugger's path) and, beside
// it, each type's native module.
#include "native/NativeCodeGeneratorEntries.h"

#include <antlr3.h>

#include <atomic>

#include "NativeCodeGenerator.h"
#include "compiler/TreeWalkers.h"

namespace com::veloq::zavuvivivu::codegen {

namespace {

pNativeCodeGenerator walker(void* generator) { return static_cast<pNativeCodeGenerator>(generator); }

std::atomic<unsigned> liveAfterWalk{0};

// The live records of every scope of the walker.
unsigned liveRecords(pNativeCodeGenerator ctx) {
  return ctx->pNativeCodeGenerator_ActionScopeStack_limit + ctx->pNativeCodeGenerator_TryBlockScopeStack_limit +
         ctx->pNativeCodeGenerator_AnonNamingStack_limit + ctx->pNativeCodeGenerator_LoopScopeStack_limit +
         ctx->pNativeCodeGenerator_TopLevelScopeStack_limit +
         ctx->pNativeCodeGenerator_EventExpressionScopeStack_limit +
         ctx->pNativeCodeGenerator_annotationStack_limit + ctx->pNativeCodeGenerator_actionBodyStack_limit +
         ctx->pNativeCodeGenerator_assignmentStack_limit +
         ctx->pNativeCodeGenerator_constantDefinitionStack_limit +
         ctx->pNativeCodeGenerator_eventExprToStreamStack_limit + ctx->pNativeCodeGenerator_streamQueryStack_limit +
         ctx->pNativeCodeGenerator_streamQueryAggregateProjectionStack_limit +
         ctx->pNativeCodeGenerator_aggregatecallStack_limit;
}

void generateNative(void* generator) {
  try {
    walker(generator)->code(walker(generator));
  } catch (...) {
    liveAfterWalk = liveRecords(walker(generator));
    throw;
  }
  liveAfterWalk = liveRecords(walker(generator));
}

// Fills the native generator's entry and rule when the engine library loads.
struct Registration {
  Registration() {
    TreeWalkers& table = treeWalkers();
    table.nativeCodeGenerator.create = [](ANTLR3_COMMON_TREE_NODE_STREAM_struct* nodes) -> void* {
      return NativeCodeGeneratorNew(nodes);
    };
    table.nativeCodeGenerator.recognizer = [](void* generator) -> ANTLR3_BASE_RECOGNIZER_struct* {
      return walker(generator)->pTreeParser->rec;
    };
    table.nativeCodeGenerator.free = [](void* generator) { walker(generator)->free(walker(generator)); };
    table.rules.generateNative = &generateNative;
  }
} registration;

}  // namespace

unsigned nativeLiveScopeRecordsAfterLastWalk() { return liveAfterWalk; }

}  // namespace com::veloq::zavuvivivu::codegen
