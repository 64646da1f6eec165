// Reserved words where a name is expected, and the two number rules.
//
// ROZ reserves more words than it uses, and some words are keywords only
// inside a stream query. Each rule here takes one such word where a name is
// expected, reports what its class deserves (a warning or an error; nothing
// while a syntactic predicate is being tried) and hands back an IDENTIFIER
// node carrying the word, so later stages see an ordinary name.
//
// "Inside a stream query" means a streamQuery scope frame is active. The rules
// that can see a stream-query keyword carry that test as a predicate;
// probableIdentifier gates its alternatives with it, so the decisions of the
// callers test it too. None of these rules keeps a memo of speculative
// results: whether a word is a name depends on the open scopes, which the
// memo, keyed by rule and token, cannot see.

streamQueryKeywords
options { memoize = false; }
  : {!SCOPE_TOP(streamQuery)}?
    t=( 'rstream' | 'with' | 'partition' | 'by' | 'select' | 'retain' | 'every'
      | 'group' | 'having' | 'unique' | 'where' | 'equals'
      | STREAMQUERY_HARDRESERVEDKEYWORDS_LIST )
    -> IDENTIFIER[$t, $t.text->chars]
  ;

softReservedKeywords
options { memoize = false; }
  : s=SOFTRESERVEDKEYWORDS_LIST
    { com::veloq::zavuvivivu::reservedWordProblem(ctx, $s, com::veloq::zavuvivivu::kSoftReservedWordWarning, false); }
    -> IDENTIFIER[$s, $s.text->chars]
  ;

monitorKeyword
options { memoize = false; }
  : m='monitor' -> IDENTIFIER[$m, $m.text->chars]
  ;

streamQueryReservedKeywords
options { memoize = false; }
  : s=STREAMQUERY_RESERVEDKEYWORDS_LIST
    { com::veloq::zavuvivivu::reservedWordProblem(ctx, $s,
        " may become a reserved query-scoped word in future versions of ROZ", false); }
    -> IDENTIFIER[$s, $s.text->chars]
  ;

joinIdentifier
options { memoize = false; }
  : {!SCOPE_TOP(streamQuery)}? j='join'
    { com::veloq::zavuvivivu::reservedWordProblem(ctx, $j, com::veloq::zavuvivivu::kSoftReservedWordWarning, false); }
    -> IDENTIFIER[$j, "join"]
  ;

// 'join' as the member name after a dot: outside stream queries it is a
// plain name there, without the warning joinIdentifier gives.
joinIdentifierAsMember
options { memoize = false; }
  : {!SCOPE_TOP(streamQuery)}? j='join' -> IDENTIFIER[$j, "join"]
  ;

hardReservedKeywords
options { memoize = false; }
  : s=HARDRESERVEDKEYWORDS_LIST
    { com::veloq::zavuvivivu::reservedWordProblem(ctx, $s, " is reserved for future use", true); }
    -> IDENTIFIER[$s, $s.text->chars]
  ;

// "5." is the same floating-point literal as "5.0": the lexer gives the
// digits of "5." as WHOLENUMDOT, which becomes a FLOAT node here.
pfloat
  : FLOAT
  | addDotToWholenum -> FLOAT[$addDotToWholenum.start, $addDotToWholenum.text->chars]
  ;

addDotToWholenum
  : WHOLENUMDOT
  ;
