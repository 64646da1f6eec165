#include "testsupport/TestTreeWalker.h"

#include <antlr3.h>

#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

pANTLR3_TREE_PARSER parserOf(void* walker) { return static_cast<pANTLR3_TREE_PARSER>(walker); }

}  // namespace

TreeWalkerEntry TestTreeWalker::entry() {
  TreeWalkerEntry entry;
  entry.create = [](ANTLR3_COMMON_TREE_NODE_STREAM_struct* nodes) -> void* {
    return antlr3TreeParserNewStream(1025, nodes, nullptr);
  };
  entry.recognizer = [](void* walker) -> ANTLR3_BASE_RECOGNIZER_struct* { return parserOf(walker)->rec; };
  entry.free = [](void* walker) { parserOf(walker)->free(parserOf(walker)); };
  return entry;
}

TestTreeWalker::ScopedInstall::ScopedInstall() : saved_(treeWalkers()) {
  const TreeWalkerEntry test = entry();
  treeWalkers() = TreeWalkers{test, test, test, test, test};
}

TestTreeWalker::ScopedInstall::~ScopedInstall() { treeWalkers() = saved_; }

std::vector<unsigned> TestTreeWalker::walk(void* walker) {
  pANTLR3_COMMON_TREE_NODE_STREAM nodes = parserOf(walker)->ctnstream;
  pANTLR3_INT_STREAM stream = nodes->tnstream->istream;
  nodes->reset(nodes);
  std::vector<unsigned> types;
  for (ANTLR3_UINT32 type = stream->_LA(stream, 1); type != ANTLR3_TOKEN_EOF; type = stream->_LA(stream, 1)) {
    types.push_back(type);
    stream->consume(stream);
  }
  return types;
}

void TestTreeWalker::reject(void* walker) {
  pANTLR3_BASE_RECOGNIZER recognizer = parserOf(walker)->rec;
  recognizer->exConstruct(recognizer);
  recognizer->reportError(recognizer);
}

}  // namespace com::veloq::zavuvivivu::testsupport
