// Event expressions: what follows 'on' in a listener. Operators from the
// loosest: '->', 'or', 'xor', 'and' (left-associative loops), then the
// prefixes 'all' and 'not', a postfix 'within' on one primary, and the
// primaries: templates, timers, 'unmatched' and 'completed' templates and
// parenthesised event expressions. These rules only build trees.

eventexpr
  : followbyexpr
  ;

followbyexpr
  : orexpr ( FOLLOWBY^ orexpr )*
  ;

orexpr
  : xorexpr ( 'or'^ xorexpr )*
  ;

xorexpr
  : andexpr ( 'xor'^ andexpr )*
  ;

andexpr
  : allexpr ( 'and'^ allexpr )*
  ;

// 'not' may follow 'all' or 'not'; 'all' may follow 'not' but not 'all'.
allexpr
  : ( 'all'^ )? notexpr
  ;

notexpr
  : 'not'^ nestedAllexpr
  | withinexpr
  ;

// The operand of a 'not' recurses: one nesting level each.
nestedAllexpr
@declarations { com::veloq::zavuvivivu::NestingGuard nestingGuard(ctx); }
  : allexpr
  ;

withinexpr
  : ( simpleexpr 'within' ) => simpleexpr 'within'^ LPAREN! expression RPAREN!
  | simpleexpr
  ;

simpleexpr
  : eventTemplateCoassign
  | timer
  | 'unmatched'^ eventTemplateCoassign
  | 'completed'^ eventTemplateCoassign
  | LPAREN! nestedEventexpr RPAREN!
  ;

nestedEventexpr
@declarations { com::veloq::zavuvivivu::NestingGuard nestingGuard(ctx); }
  : eventexpr
  ;

timer
  : 'wait'^ LPAREN! expression RPAREN!
  | at
  ;

// Fields in order: minutes, hours, day of month, month, day of week and,
// when given, seconds.
at
  : 'at'^ LPAREN! atField COMMA! atField COMMA! atField COMMA! atField COMMA! atField ( COMMA! atField )? RPAREN!
  ;

// At the start of a field '[' always opens a list of sets, never a sequence.
atField
  : ( LBRACKET ) => atList -> ^(AT_FIELD[$atList.start, "AT_FIELD"] atList)
  | atSet -> ^(AT_FIELD[$atSet.start, "AT_FIELD"] atSet)
  ;

atList
  : LBRACKET! atSet ( COMMA! atSet )* RBRACKET!
  ;

atSet
  : ( ASTERISK DIV ) => ASTERISK DIV expression -> ^(AT_DIVISOR[$DIV, "AT_DIVISOR"] expression)
  | ( expression COLON ) => low=expression COLON high=expression -> ^(AT_RANGE[$COLON, "AT_RANGE"] $low $high)
  | expression -> ^(AT_EXPR[$expression.start, "AT_EXPR"] expression)
  | ASTERISK -> AT_WILDCARD[$ASTERISK, "AT_WILDCARD"]
  ;

