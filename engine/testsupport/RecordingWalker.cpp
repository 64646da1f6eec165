/*
 * Swaps the byte-code entry and rule of the shared walker table for functions that run
 * RecordingCodeGenerator, and puts the saved ones back on destruction. The table hands a generator
 * around as void*, so the hooks that receive one cast it through walker(). Each walk ends by
 * storing its count of live scope records in liveAfterWalk, which liveRecordsAfterLastWalk()
 * reads.
 */
#include "testsupport/RecordingWalker.h"

#include <antlr3.h>

#include "RecordingCodeGenerator.h"
#include "testsupport/RecordingBuilder.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

pRecordingCodeGenerator walker(void* generator) { return static_cast<pRecordingCodeGenerator>(generator); }

// Shared by all installs and not reset by them, so it keeps the previous walk's count until the
// next walk ends.
unsigned liveAfterWalk = 0;

// The live records of every scope of the walker.
unsigned liveRecords(pRecordingCodeGenerator ctx) {
  return ctx->pRecordingCodeGenerator_ActionScopeStack_limit + ctx->pRecordingCodeGenerator_TryBlockScopeStack_limit +
         ctx->pRecordingCodeGenerator_AnonNamingStack_limit + ctx->pRecordingCodeGenerator_LoopScopeStack_limit +
         ctx->pRecordingCodeGenerator_TopLevelScopeStack_limit +
         ctx->pRecordingCodeGenerator_EventExpressionScopeStack_limit +
         ctx->pRecordingCodeGenerator_annotationStack_limit + ctx->pRecordingCodeGenerator_actionBodyStack_limit +
         ctx->pRecordingCodeGenerator_assignmentStack_limit +
         ctx->pRecordingCodeGenerator_constantDefinitionStack_limit +
         ctx->pRecordingCodeGenerator_eventExprToStreamStack_limit + ctx->pRecordingCodeGenerator_streamQueryStack_limit +
         ctx->pRecordingCodeGenerator_streamQueryAggregateProjectionStack_limit +
         ctx->pRecordingCodeGenerator_aggregatecallStack_limit;
}

// The count is taken on both ways out, while the generator still exists, since freeing it is a
// separate table hook; the exception goes on to the caller unchanged.
void generate(void* generator) {
  try {
    walker(generator)->code(walker(generator));
  } catch (...) {
    liveAfterWalk = liveRecords(walker(generator));
    throw;
  }
  liveAfterWalk = liveRecords(walker(generator));
}

}  // namespace

unsigned RecordingWalker::liveRecordsAfterLastWalk() { return liveAfterWalk; }

RecordingWalker::ScopedInstall::ScopedInstall() {
  TreeWalkers& table = treeWalkers();
  // Both are saved before either is overwritten. A nested install saves the outer one's functions,
  // so installs must end in reverse order.
  savedEntry_ = table.byteCodeGenerator;
  savedRule_ = table.rules.generateByteCode;
  table.byteCodeGenerator.create = [](ANTLR3_COMMON_TREE_NODE_STREAM_struct* nodes) -> void* {
    return RecordingCodeGeneratorNew(nodes);
  };
  table.byteCodeGenerator.recognizer = [](void* generator) -> ANTLR3_BASE_RECOGNIZER_struct* {
    return walker(generator)->pTreeParser->rec;
  };
  table.byteCodeGenerator.free = [](void* generator) { walker(generator)->free(walker(generator)); };
  table.rules.generateByteCode = &generate;
  RecordingBuilder::clearRecord();
}

RecordingWalker::ScopedInstall::~ScopedInstall() {
  TreeWalkers& table = treeWalkers();
  table.byteCodeGenerator = savedEntry_;
  table.rules.generateByteCode = savedRule_;
}

}  // namespace com::veloq::zavuvivivu::testsupport
