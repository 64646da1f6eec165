// The ROZ grammar. The build joins the files of this folder in name order
// into EngineProgram.g and generates the lexer and the parser from it; see
// README.md. This file opens the grammar: its options and the code every
// generated file shares.
grammar EngineProgram;

options {
  language = C;
  output = AST;
  ASTLabelType = pANTLR3_BASE_TREE;
  // One hand-written numbering shared by the lexer, the parser and every
  // tree walker: node types are tested by number downstream.
  tokenVocab = EngineProgramVocab;
  // Speculative parses (syntactic predicates) remember, per rule and start
  // token, whether the rule matched and where it ended, so no speculation
  // repeats: nested constructs whose predicates parse their whole body
  // (stream-listener assignments, casts) would otherwise cost time
  // exponential in their depth. Only speculative runs are remembered: the
  // real parse, its trees and its problems are unchanged.
  memoize = true;
}

@lexer::includes {
#include "compiler/grammar/GrammarPrelude.h"
}

@parser::includes {
#include "compiler/grammar/GrammarPrelude.h"
}

