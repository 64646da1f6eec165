// Names, type names, assignable places, literals and displays.
//
// probableIdentifier is the door for every name in the grammar: it takes a
// plain identifier, a '#'-prefixed one (the way to use a keyword as a name)
// and the reserved-word classes of the keyword rules, and always hands back
// an IDENTIFIER node. The stream-query keywords and 'join' are names only
// outside a stream query; the gates below put that test into every decision
// that asks whether such a word begins a name. Because that test reads the
// open scopes, not the tokens, probableIdentifier (like the keyword rules)
// keeps no memo of speculative results: the same word may be a name in a
// trial made outside a query and no name in one made inside it.

probableIdentifier
options { memoize = false; }
  : IDENTIFIER
  | h=HASH_PREFIXED_IDENTIFIER -> IDENTIFIER[$h, $h.text->chars + 1]
  | monitorKeyword
  | {!SCOPE_TOP(streamQuery)}?=> streamQueryKeywords
  | streamQueryReservedKeywords
  | softReservedKeywords
  | hardReservedKeywords
  | {!SCOPE_TOP(streamQuery)}?=> joinIdentifier
  ;

// A possibly qualified type name. Each further '.' roots what came before,
// so "a.b.c" nests to the left; a leading '.' stays a leaf in front.
typeidentifier
  : DOT? probableIdentifier ( DOT^ probableIdentifier )*
  ;

// An expression where an assignable place is expected; whether it can be
// assigned to is the checker's affair.
lookup
  : expression
  ;

sequenceDisplay
@declarations { com::veloq::zavuvivivu::NestingGuard nestingGuard(ctx); }
  : LBRACKET argList RBRACKET
    -> ^(SEQUENCE_DISPLAY[$LBRACKET, "SEQUENCE_DISPLAY"] argList?)
  ;

dictionaryDisplay
@declarations { com::veloq::zavuvivivu::NestingGuard nestingGuard(ctx); }
  : LCURLY keyItemList RCURLY
    -> ^(DICTIONARY_DISPLAY[$LCURLY, "DICTIONARY_DISPLAY"] keyItemList?)
  ;

keyItemList
  : ( keyItem ( COMMA! keyItem )* )?
  ;

keyItem
  : expression COLON^ expression
  ;

// "any()" keeps its '(' as the only child, marking the empty value;
// "any(T, e)" holds the type and the value.
anyDisplay
@declarations { com::veloq::zavuvivivu::NestingGuard nestingGuard(ctx); }
  : 'any'^ LPAREN RPAREN!
  | 'any'^ LPAREN! typedeclaration COMMA! expression RPAREN!
  ;

// The value of a constant: a literal, or a minus sign directly before a
// number literal.
constantExpression
  : literal
  | m=MINUS DECIMAL -> ^(UNARY_MINUS[$m, "UNARY_MINUS"] DECIMAL)
  | m=MINUS pfloat -> ^(UNARY_MINUS[$m, "UNARY_MINUS"] pfloat)
  | m=MINUS INTEGER -> ^(UNARY_MINUS[$m, "UNARY_MINUS"] INTEGER)
  ;

literal
  : DECIMAL
  | pfloat
  | INTEGER
  | STRING
  | 'false'
  | 'true'
  ;
