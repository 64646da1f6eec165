// The semantic checker: a tree walker over the tree the ROZ parser built.
// The build joins the files of this folder in name order into
// SemanticChecker.g and generates the walker from it (README.md). This file
// opens the grammar: its options, the five scopes that several rules push,
// and the code every generated file shares.
//
// A pushed frame is reused from an earlier push at the same depth and keeps
// that push's values: every rule that pushes a scope sets on push each
// attribute it or the rules below it read.
tree grammar SemanticChecker;

options {
  language = C;
  // The parser's numbering: node types are tested by number.
  tokenVocab = EngineProgramVocab;
  ASTLabelType = pANTLR3_BASE_TREE;
}

// The action, nested action or closure whose body is being checked.
scope ActionScope {
  vqz::ZavuvivivuAction* action;
  ANTLR3_INT32 loopDepth;
  ANTLR3_INT32 forCount;
  bool oldStyleOn;
}

// The type whose declarations are being checked.
scope TopLevelScope {
  vqz::ZavuvivivuTypeDependent* owner;
}

// The compilation unit.
scope global {
  vqz::NameSpace* nameSpace;
  vqz::NameSpaceView* nameSpaceView;
  vqz::CodeSource* codeSource;
  vqz::Compiler::NameStoreLog* nameStoreLog;
  bool fieldsOnly;
  bool errorsSuppressed;
}

// The locals known to be initialised here; the set belongs to the pusher.
scope LocalInitialisedVars {
  vqtl::BitSet* initialised;
}

// The locals declared in this block (name to local index).
scope LocalScope {
  chk::LocalNames* locals;
}

@includes {
#include "compiler/checker/CheckerPrelude.h"
}
