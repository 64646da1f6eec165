/*
 * Fills the shared walker table with plain ANTLR tree parsers and its rules with functions from a
 * test's script. ScopedInstall saves and replaces the whole table, rules included, so a
 * ScriptedRules belongs inside its lifetime. The remaining functions serve a scripted rule, which
 * gets the walker as its argument: they reach its compiler, list its nodes or report a recognition
 * error.
 */
#include "testsupport/TestTreeWalker.h"

#include <antlr3.h>

#include <utility>

#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// The table passes walkers as void*; the cast holds for those made by the create function of
// entry.
pANTLR3_TREE_PARSER parserOf(void* walker) { return static_cast<pANTLR3_TREE_PARSER>(walker); }

// The script of the live ScriptedRules; the table's rules are plain
// functions, so they find it here.
const TestTreeWalker::Script* script = nullptr;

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
  treeWalkers() = TreeWalkers{test, test, test, test, test, TreeWalkerRules{}};
}

TestTreeWalker::ScopedInstall::~ScopedInstall() { treeWalkers() = saved_; }

TestTreeWalker::ScriptedRules::ScriptedRules(Script given) : script_(std::move(given)), saved_(treeWalkers().rules) {
  // Points at the member, not at the parameter, which has been moved from and ends with the
  // constructor.
  script = &script_;
  // Starts from an empty set, so a rule the script leaves out gets the default value and not the
  // previous rule.
  TreeWalkerRules rules;
  if (script_.checkCode) {
    rules.checkCode = [](void* checker, CodeSource* source, Compiler::NameStoreLog* log) {
      script->checkCode(checker, source, log);
    };
  }
  if (script_.checkSoloEvent) {
    rules.checkSoloEvent = [](void* checker, CodeSource* source, Compiler::NameStoreLog* log, bool fromJava) {
      return script->checkSoloEvent(checker, source, log, fromJava);
    };
  }
  if (script_.checkTypeDeriver) {
    rules.checkTypeDeriver = [](void* checker, Compiler::NameStoreLog* log) {
      return script->checkTypeDeriver(checker, log);
    };
  }
  if (script_.checkTypeDeclarationPlugin) {
    rules.checkTypeDeclarationPlugin = [](void* checker, ZavuvivivuTypeDependent* scope) {
      return script->checkTypeDeclarationPlugin(checker, scope);
    };
  }
  if (script_.trackLocals) rules.trackLocals = [](void* walker) { script->trackLocals(walker); };
  if (script_.analyse) {
    rules.analyse = [](void* walker, bool* changed, bool report) { script->analyse(walker, changed, report); };
  }
  if (script_.generateByteCode) rules.generateByteCode = [](void* generator) { script->generateByteCode(generator); };
  if (script_.generateNative) rules.generateNative = [](void* generator) { script->generateNative(generator); };
  treeWalkers().rules = rules;
}

TestTreeWalker::ScriptedRules::~ScriptedRules() {
  // The rules go back before the pointer is cleared, so no installed rule can meet a null script.
  treeWalkers().rules = saved_;
  script = nullptr;
}

Compiler* TestTreeWalker::compilationOf(void* walker) {
  return static_cast<Compiler*>(parserOf(walker)->rec->state->userp);
}

std::vector<unsigned> TestTreeWalker::walk(void* walker) {
  pANTLR3_COMMON_TREE_NODE_STREAM nodes = parserOf(walker)->ctnstream;
  pANTLR3_INT_STREAM stream = nodes->tnstream->istream;
  // Rewinds first, so the list covers the whole tree whatever was consumed before; afterwards the
  // stream stands at its end.
  nodes->reset(nodes);
  std::vector<unsigned> types;
  // The types include the DOWN and UP nodes that the stream puts around children: a root with one
  // child gives root, DOWN, child, UP. The end marker is left out.
  for (ANTLR3_UINT32 type = stream->_LA(stream, 1); type != ANTLR3_TOKEN_EOF; type = stream->_LA(stream, 1)) {
    types.push_back(type);
    stream->consume(stream);
  }
  return types;
}

void TestTreeWalker::reject(void* walker) {
  pANTLR3_BASE_RECOGNIZER recognizer = parserOf(walker)->rec;
  // reportError works on the exception held in the recognizer's state, so one has to be
  // constructed first.
  recognizer->exConstruct(recognizer);
  recognizer->reportError(recognizer);
}

}  // namespace com::veloq::zavuvivivu::testsupport
