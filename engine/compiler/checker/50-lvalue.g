// Assignment targets and for-loop variables. Owner: the expression checks.
//
// What the rest of the checker calls (keep this signature):
//   lvalue returns [pANTLR3_BASE_TREE first, vqz::ZavuvivivuType* type, ANTLR3_INT32 localIndex]
//     the target's type (the error type after an error, which suppresses
//     the statement's further errors) and, for a plain local, its index
//     (else -1). (Changed from the frame's first form, which gave an
//     ExpressionResult.)
lvalue returns [pANTLR3_BASE_TREE first, vqz::ZavuvivivuType* type, ANTLR3_INT32 localIndex]
@init {
  $first = LT(1);
  $type = BACKTRACKING == 0 ? chk::errorType() : NULL;
  $localIndex = -1;
}
@after { if (BACKTRACKING == 0) chk::endLvalue(ctx, $type); }
  // A member or an element is a place, though an expression reads the same
  // trees: the predicates give them to the places.
  : ( DOT ) => ^(DOT o=instanceExpression name=IDENTIFIER) { $type = chk::lvalueMember(ctx, $name, $o.type); }
  | ( LBRACKET ) => ^(b=LBRACKET c=instanceExpression i=instanceExpression)
    { $type = chk::lvalueEntry(ctx, $b, $c.type, $i.type); }
  | ( IDENTIFIER ) => name=IDENTIFIER { $type = chk::lvalueName(ctx, $name, &$localIndex); }
  | expression { $type = chk::notAnLvalue(ctx, $first); }
  ;
