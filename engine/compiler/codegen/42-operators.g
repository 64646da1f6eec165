// Operators and casts: `operatorExpression`, every unary and binary
// operator and CAST_TO, each returning [CgValue value]. Owner: operators.
//
// Not built yet: each form walks its subtree and raises cg::unsupported
// naming the operator. A negated literal is a constant (55-constants.g),
// which `expression` tries first.
operatorExpression returns [CgValue value]
  : n=( 'or' | 'xor' | 'and' | 'not' ) { cgSkipChildren(ctx) }? { cg::unsupported($n, "logical operators"); }
  | n=( LSHIFT | RSHIFT ) { cgSkipChildren(ctx) }? { cg::unsupported($n, "shift operators"); }
  | n=( LESSTHAN | GREATERTHAN | LESSTHANEQUAL | GREATERTHANEQUAL | EQUAL | NOTEQUAL ) { cgSkipChildren(ctx) }?
    { cg::unsupported($n, "comparison operators"); }
  | n=( PLUS | MINUS | ASTERISK | DIV | MOD ) { cgSkipChildren(ctx) }? { cg::unsupported($n, "arithmetic operators"); }
  | ^(n=( UNARY_MINUS | UNARY_PLUS ) expression) { cg::unsupported($n, "unary operators"); }
  | n=CAST_TO { cgSkipChildren(ctx) }? { cg::unsupported($n, "casts"); }
  ;
