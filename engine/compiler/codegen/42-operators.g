// Operators and casts: `operatorExpression`, every unary and binary
// operator and CAST_TO, each returning [CgValue value]. Owner: operators.
//
// Built: `+` on integers and strings and the six comparisons
// (OperatorCode.h). The other forms walk their subtree and raise
// cg::unsupported naming the operator. A negated literal is a constant
// (55-constants.g), which `expression` tries first.
operatorExpression returns [CgValue value]
  : n=( 'or' | 'xor' | 'and' | 'not' ) { cgSkipChildren(ctx) }? { cg::unsupported($n, "logical operators"); }
  | n=( LSHIFT | RSHIFT ) { cgSkipChildren(ctx) }? { cg::unsupported($n, "shift operators"); }
  | ^(n=( LESSTHAN | LESSTHANEQUAL | GREATERTHAN | GREATERTHANEQUAL | EQUAL | NOTEQUAL ) l=expression r=expression)
    {
      const ANTLR3_UINT32 t = $n->getType($n);
      const cg::Comparison op = t == LESSTHAN ? cg::Comparison::lessThan
                              : t == LESSTHANEQUAL ? cg::Comparison::lessThanEqual
                              : t == GREATERTHAN ? cg::Comparison::greaterThan
                              : t == GREATERTHANEQUAL ? cg::Comparison::greaterThanEqual
                              : t == EQUAL ? cg::Comparison::equal
                              : cg::Comparison::notEqual;
      $value = cg::comparison(cgSite(ctx), $n, op, cgMeta(ctx, $l.first)->result.type, $l.value, $r.value);
    }
  | ^(n=PLUS l=expression r=expression)
    { $value = cg::addition(cgSite(ctx), $n, cgMeta(ctx, $n)->result.type, $l.value, $r.value); }
  | n=( MINUS | ASTERISK | DIV | MOD ) { cgSkipChildren(ctx) }? { cg::unsupported($n, "arithmetic operators"); }
  | ^(n=( UNARY_MINUS | UNARY_PLUS ) expression) { cg::unsupported($n, "unary operators"); }
  | n=CAST_TO { cgSkipChildren(ctx) }? { cg::unsupported($n, "casts"); }
  ;
