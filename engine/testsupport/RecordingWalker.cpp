#include "testsupport/RecordingWalker.h"

#include <antlr3.h>

#include "RecordingCodeGenerator.h"
#include "testsupport/RecordingBuilder.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

pRecordingCodeGenerator walker(void* generator) { return static_cast<pRecordingCodeGenerator>(generator); }

void generate(void* generator) { walker(generator)->code(walker(generator)); }

}  // namespace

RecordingWalker::ScopedInstall::ScopedInstall() {
  TreeWalkers& table = treeWalkers();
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
