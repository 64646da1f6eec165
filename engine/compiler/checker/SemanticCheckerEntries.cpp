// The semantic checker's place in the walker table, and the set-up of the
// scopes its entry rules push.
#include <antlr3.h>

#include "compiler/TreeWalkers.h"
#include "compiler/checker/CheckerScopes.h"
#include "compiler/checker/CheckerSupport.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::checker {

void enterUnit(Ctx* ctx, bool makeView, CodeSource* source, Compiler::NameStoreLog* log, bool fieldsOnly) {
  auto* unit = CHECKER_TOP(ctx, global);
  unit->nameSpace = NameStore::root;
  unit->nameSpaceView = nullptr;
  if (makeView) {
    unit->nameSpaceView = new NameSpaceView();
    log->scratch().addToEnd(unit->nameSpaceView);
  }
  unit->codeSource = source;
  unit->nameStoreLog = log;
  unit->fieldsOnly = fieldsOnly;
  suppressErrors(ctx, false);
}

void enterAction(Ctx* ctx, ZavuvivivuAction* action) {
  auto* frame = CHECKER_TOP(ctx, ActionScope);
  frame->action = action;
  frame->loopDepth = 0;
  frame->forCount = 0;
  frame->oldStyleOn = false;
}

void makeTypeDeriverOwner(Ctx* ctx) {
  static const char kName[] = "::typederiver::";
  auto* unit = CHECKER_TOP(ctx, global);
  auto* owner = new ZavuvivivuTypeDependent(kName, unit->nameSpace);
  unit->nameStoreLog->scratch().addToEnd(owner);
  vqtl::Vector<ZavuvivivuType*> noTypes;
  vqtl::Vector<std::string> noNames;
  auto* action = new ZavuvivivuAction(owner, kName, nullptr, noTypes, noNames, true, false);
  owner->addAction(action);
  CHECKER_TOP(ctx, TopLevelScope)->owner = owner;
  CHECKER_TOP(ctx, ActionScope)->action = action;
}

namespace {

pSemanticChecker walker(void* checker) { return static_cast<pSemanticChecker>(checker); }

void checkCode(void* checker, CodeSource* source, Compiler::NameStoreLog* log) {
  walker(checker)->code(walker(checker), source, log);
}

ZavuvivivuType* checkSoloEvent(void* checker, CodeSource* source, Compiler::NameStoreLog* log, bool fromJava) {
  return walker(checker)->soloevent(walker(checker), source, log, fromJava);
}

ExpressionResult checkTypeDeriver(void* checker, Compiler::NameStoreLog* log) {
  return walker(checker)->typeDeriver(walker(checker), log);
}

ZavuvivivuType* checkTypeDeclarationPlugin(void* checker, ZavuvivivuTypeDependent* owner) {
  return walker(checker)->typedeclarationPlugin(walker(checker), owner);
}

// Fills the checker's entry and rules when the engine library loads.
struct Registration {
  Registration() {
    TreeWalkers& table = treeWalkers();
    table.semanticChecker.create = [](ANTLR3_COMMON_TREE_NODE_STREAM_struct* nodes) -> void* {
      return SemanticCheckerNew(nodes);
    };
    table.semanticChecker.recognizer = [](void* checker) -> ANTLR3_BASE_RECOGNIZER_struct* {
      return walker(checker)->pTreeParser->rec;
    };
    table.semanticChecker.free = [](void* checker) { walker(checker)->free(walker(checker)); };
    table.rules.checkCode = &checkCode;
    table.rules.checkSoloEvent = &checkSoloEvent;
    table.rules.checkTypeDeriver = &checkTypeDeriver;
    table.rules.checkTypeDeclarationPlugin = &checkTypeDeclarationPlugin;
  }
} registration;

}  // namespace

}  // namespace com::veloq::zavuvivivu::checker
