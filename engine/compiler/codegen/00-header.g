// The code generator: the last tree walker over the checked tree. Every
// rule emits the byte code of its subtree into a code list and, side by
// side, the matching native code through the builder of the innermost
// TopLevelScope. The build joins the files of this folder in name order
// into LLVMCodeGenerator.g, generates the walker once and compiles it once
// per builder (README.md): NonLLVMCodeGenerator over the empty builder, and
// in the tests over a recording builder. VQ_CG_BUILDER names the builder
// class of the build at hand; rule actions use it only through the handle
// types and operations every builder has (NonLLVMBuilder.h).
//
// A pushed record is reused from an earlier push at the same depth and
// keeps that push's values: a rule that pushes a scope sets on push every
// attribute it or the rules below it read.
tree grammar LLVMCodeGenerator;

options {
  language = C;
  // The parser's numbering: node types are tested by number.
  tokenVocab = EngineProgramVocab;
  ASTLabelType = pANTLR3_BASE_TREE;
}

// The action whose code is being built and its native function.
scope ActionScope {
  vqz::ZavuvivivuAction* action;
  VQ_CG_BUILDER::Action* llvmAction;
}

// Where native code branches when a run-time operation raises: empty
// handles when no try encloses the code.
scope TryBlockScope {
  VQ_CG_BUILDER::BasicBlock exceptionBlock;
  VQ_CG_BUILDER::Value exceptionValue;
}

// The number of the next anonymous name at this level.
scope AnonNaming {
  ANTLR3_UINT32 counter;
}

// The targets of continue and break in the innermost loop, and the number
// of protected blocks (try) open inside it around the current statement.
scope LoopScope {
  VQ_CG_BUILDER::BasicBlock continueBlock;
  VQ_CG_BUILDER::BasicBlock breakBlock;
  ANTLR3_UINT32 openTries;
}

// The monitor, event or aggregate being compiled, the builder its native
// code goes to, and the depth of statements and expressions walked below.
scope TopLevelScope {
  vqz::ZavuvivivuTypeDependent* currentObject;
  VQ_CG_BUILDER* builder;
  ANTLR3_UINT32 statementDepth;
  ANTLR3_UINT32 expressionDepth;
}

// The listener being compiled: working state of the rule that pushed it,
// then the event expression's record.
scope EventExpressionScope {
  void* state0;
  void* state1;
  void* state2;
  void* state3;
  void* state4;
  void* state5;
  void* state6;
  void* state7;
  void* info;
}

@includes {
#include "compiler/codegen/CodegenPrelude.h"
}

@members {
// What an emitting rule needs of the scopes: the builder, the type being
// compiled, the current action with its native function, and the exception
// edge of the innermost try. Fields whose scope is not live are empty.
static CgSite cgSite(pLLVMCodeGenerator ctx) {
  CgSite site;
  if (SCOPE_TOP(TopLevelScope) != NULL) {
    site.builder = SCOPE_TOP(TopLevelScope)->builder;
    site.owner = SCOPE_TOP(TopLevelScope)->currentObject;
  }
  if (SCOPE_TOP(ActionScope) != NULL) {
    site.action = SCOPE_TOP(ActionScope)->action;
    site.native = SCOPE_TOP(ActionScope)->llvmAction;
  }
  if (SCOPE_TOP(TryBlockScope) != NULL) {
    site.exceptionBlock = SCOPE_TOP(TryBlockScope)->exceptionBlock;
    site.exceptionValue = SCOPE_TOP(TryBlockScope)->exceptionValue;
  }
  if (SCOPE_TOP(LoopScope) != NULL) site.loopTries = SCOPE_TOP(LoopScope)->openTries;
  return site;
}

// Walks the children of the node just matched (its DOWN to the matching
// UP) without looking at them; true, for use as a validating predicate,
// which also runs while backtracking. The rules of constructs without code
// yet walk their subtree with it.
static bool cgSkipChildren(pLLVMCodeGenerator ctx) {
  if (LA(1) != DOWN) return true;
  int depth = 0;
  do {
    const ANTLR3_UINT32 type = LA(1);
    if (type == ANTLR3_TOKEN_EOF) return true;
    if (type == DOWN) ++depth;
    if (type == UP) --depth;
    CONSUME();
  } while (depth > 0);
  return true;
}

// Pops every live record of every scope: what the rules' own pops would
// have done had an exception not unwound them. A fragment that declares a
// rule scope adds it here.
static void cgPopAll(pLLVMCodeGenerator ctx) {
#define CG_POP_SCOPE(scope) \
  SCOPE_SIZE(scope) = 0;    \
  SCOPE_TOP(scope) = NULL;
  CG_POP_SCOPE(ActionScope)
  CG_POP_SCOPE(TryBlockScope)
  CG_POP_SCOPE(AnonNaming)
  CG_POP_SCOPE(LoopScope)
  CG_POP_SCOPE(TopLevelScope)
  CG_POP_SCOPE(EventExpressionScope)
  CG_POP_SCOPE(annotation)
  CG_POP_SCOPE(actionBody)
  CG_POP_SCOPE(assignment)
  CG_POP_SCOPE(constantDefinition)
  CG_POP_SCOPE(eventExprToStream)
  CG_POP_SCOPE(streamQuery)
  CG_POP_SCOPE(streamQueryAggregateProjection)
  CG_POP_SCOPE(aggregatecall)
#undef CG_POP_SCOPE
}

// The annotation the earlier passes attached to node.
static vqz::ASTNode* cgMeta(pLLVMCodeGenerator ctx, pANTLR3_BASE_TREE node) { return cg::meta(RECOGNIZER, node); }

// The nesting counter of statements or of expressions: null outside a
// declaration (nothing nests there).
static ANTLR3_UINT32* cgStatementDepth(pLLVMCodeGenerator ctx) {
  return SCOPE_TOP(TopLevelScope) != NULL ? &SCOPE_TOP(TopLevelScope)->statementDepth : NULL;
}
static ANTLR3_UINT32* cgExpressionDepth(pLLVMCodeGenerator ctx) {
  return SCOPE_TOP(TopLevelScope) != NULL ? &SCOPE_TOP(TopLevelScope)->expressionDepth : NULL;
}

// A generated name for an anonymous listener: inside an action body the
// action's name and its signature type's name, then the counters of every
// AnonNaming level but the outermost; outside, every level's counter. The
// innermost counter moves on by one.
static std::string genAnonymousName(pLLVMCodeGenerator ctx) {
  std::vector<ANTLR3_UINT32> counters;
  for (ANTLR3_UINT32 i = 0; i < SCOPE_SIZE(AnonNaming); ++i) {
    counters.push_back(static_cast<SCOPE_TYPE(AnonNaming)>(SCOPE_INSTANCE(AnonNaming, i))->counter);
  }
  vqz::ZavuvivivuAction* body = SCOPE_TOP(actionBody) != NULL ? SCOPE_TOP(actionBody)->action : NULL;
  const std::string name = cg::anonymousName(body, counters);
  if (SCOPE_TOP(AnonNaming) != NULL) ++SCOPE_TOP(AnonNaming)->counter;
  return name;
}
}
