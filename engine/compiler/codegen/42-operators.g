// Operators and casts: `operatorExpression`, every unary and binary
// operator and CAST_TO, each returning [CgValue value]. Owner: operators.
// The code of each form is in OperatorCode.h: the operands' code in
// source order, then the operator's instruction with the operator node's
// line. Arithmetic, logical and unary operators choose their form by the
// operator node's type, comparisons by the left operand's. A negated
// literal is a constant (55-constants.g), which `expression` tries first.
operatorExpression returns [CgValue value]
@declarations { cg::ShortCircuit<VQ_CG_BUILDER> sc; }
  : ^(n='or' { sc.begin(cgSite(ctx), true, cgMeta(ctx, $n)->result.type); }
      l=expression { sc.afterLeft(cgSite(ctx), $l.value.native); } r=expression)
    { $value = cg::logical(cgSite(ctx), cg::Logical::orOp, sc, cgMeta(ctx, $n)->result.type, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n='and' { sc.begin(cgSite(ctx), false, cgMeta(ctx, $n)->result.type); }
      l=expression { sc.afterLeft(cgSite(ctx), $l.value.native); } r=expression)
    { $value = cg::logical(cgSite(ctx), cg::Logical::andOp, sc, cgMeta(ctx, $n)->result.type, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n='xor' l=expression r=expression)
    { $value = cg::logical(cgSite(ctx), cg::Logical::xorOp, sc, cgMeta(ctx, $n)->result.type, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n='not' e=expression)
    { $value = cg::logicalNot(cgSite(ctx), cgMeta(ctx, $n)->result.type, $e.value, cg::lineOf($n)); }
  | ^(n=LSHIFT l=expression r=expression)
    { $value = cg::arithmetic(cgSite(ctx), cg::Arithmetic::shiftLeft, cgMeta(ctx, $n)->result.type, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n=RSHIFT l=expression r=expression)
    { $value = cg::arithmetic(cgSite(ctx), cg::Arithmetic::shiftRight, cgMeta(ctx, $n)->result.type, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n=LESSTHAN l=expression r=expression)
    { $value = cg::compare(cgSite(ctx), cg::Comparison::less, cgMeta(ctx, $l.first)->result.type, cgMeta(ctx, $n)->index, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n=LESSTHANEQUAL l=expression r=expression)
    { $value = cg::compare(cgSite(ctx), cg::Comparison::lessEqual, cgMeta(ctx, $l.first)->result.type, cgMeta(ctx, $n)->index, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n=GREATERTHAN l=expression r=expression)
    { $value = cg::compare(cgSite(ctx), cg::Comparison::greater, cgMeta(ctx, $l.first)->result.type, cgMeta(ctx, $n)->index, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n=GREATERTHANEQUAL l=expression r=expression)
    { $value = cg::compare(cgSite(ctx), cg::Comparison::greaterEqual, cgMeta(ctx, $l.first)->result.type, cgMeta(ctx, $n)->index, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n=EQUAL l=expression r=expression)
    { $value = cg::compare(cgSite(ctx), cg::Comparison::equal, cgMeta(ctx, $l.first)->result.type, cgMeta(ctx, $n)->index, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n=NOTEQUAL l=expression r=expression)
    { $value = cg::compare(cgSite(ctx), cg::Comparison::notEqual, cgMeta(ctx, $l.first)->result.type, cgMeta(ctx, $n)->index, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n=PLUS l=expression r=expression)
    { $value = cg::arithmetic(cgSite(ctx), cg::Arithmetic::plus, cgMeta(ctx, $n)->result.type, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n=MINUS l=expression r=expression)
    { $value = cg::arithmetic(cgSite(ctx), cg::Arithmetic::minus, cgMeta(ctx, $n)->result.type, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n=ASTERISK l=expression r=expression)
    { $value = cg::arithmetic(cgSite(ctx), cg::Arithmetic::times, cgMeta(ctx, $n)->result.type, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n=DIV l=expression r=expression)
    { $value = cg::arithmetic(cgSite(ctx), cg::Arithmetic::divide, cgMeta(ctx, $n)->result.type, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n=MOD l=expression r=expression)
    { $value = cg::arithmetic(cgSite(ctx), cg::Arithmetic::modulo, cgMeta(ctx, $n)->result.type, $l.value, $r.value, cg::lineOf($n)); }
  | ^(n=UNARY_MINUS e=expression)
    { $value = cg::negate(cgSite(ctx), cgMeta(ctx, $n)->result.type, $e.value, cg::lineOf($n)); }
  | ^(UNARY_PLUS e=expression) { $value = std::move($e.value); }
  | ^(n=CAST_TO typedeclaration e=expression)
    {
      vqz::ASTNode* a = cgMeta(ctx, $n);
      $value = cg::cast(cgSite(ctx), a->result.type, a->index, cgMeta(ctx, $e.first)->result.type, $e.value, cg::lineOf($n));
    }
  ;
