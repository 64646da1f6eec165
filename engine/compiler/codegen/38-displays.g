// Sequence, dictionary and any literals: `sequenceDisplay`,
// `dictionaryDisplay`, `keyItem`, `anyDisplay`, each returning
// [CgValue value]. Owner: compound statements (declarations and literals).
//
// Not built yet: each walks its subtree and raises cg::unsupported.
sequenceDisplay returns [CgValue value]
  : n=SEQUENCE_DISPLAY { cgSkipChildren(ctx) }? { cg::unsupported($n, "sequence literals"); }
  ;

dictionaryDisplay returns [CgValue value]
  : n=DICTIONARY_DISPLAY { cgSkipChildren(ctx) }? { cg::unsupported($n, "dictionary literals"); }
  ;

anyDisplay returns [CgValue value]
  : ^(n='any' typedeclaration expression) { cg::unsupported($n, "any literals"); }
  | ^(n='any' LPAREN) { cg::unsupported($n, "any literals"); }
  ;
