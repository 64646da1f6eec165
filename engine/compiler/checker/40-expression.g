// Expressions: operators, literals, casts, member access, indexing, names,
// and the value check of operands. Owner: the expression checks.
//
// What the rest of the checker calls (keep these signatures):
//   expression returns [vqz::ExpressionResult r]
//     every value expression; r's type is the error type when nothing
//     resolved, and the statement's errors are then suppressed.
//   instanceExpression returns [pANTLR3_BASE_TREE first, vqz::ZavuvivivuType* type]
//     an expression that must be a value; type is never null (the error
//     type after an error).
// Scope `expression` { bool isGroupKey; }: set on push; the lookups read it
// (an input item inside a group key of an aggregate projection).
//
// The C++ of each alternative is in ExpressionChecks.cpp; operators follow
// the table of OperatorTyping.h. The actions write the result in place (no
// temporaries): the rule recurses once per tree level, so its frame is
// kept small. Displays are walked by the rules of 42-displays.g; one that
// found no type (after its error) is a value of the error type.
//
// Added by the listener checks: the `on` alternative (a listener as a
// value, e.g. on the right of ':='), whose rule is in 35-listeners.g.
// Added by the stream checks: stream queries, stream listeners and event
// expressions made streams, whose rules are in 80-streams.g.
expression returns [vqz::ExpressionResult r]
scope { bool isGroupKey; }
@declarations {
  pANTLR3_BASE_TREE start = NULL;
  bool callee = false;
  bool groupKey = false;
}
@init {
  $expression::isGroupKey = false;
  start = LT(1);
  if (BACKTRACKING == 0) {
    callee = chk::takeCallee(ctx);
    groupKey = chk::beginExpression(ctx, start);
  }
}
@after { if (BACKTRACKING == 0) chk::endExpression(ctx, start, $r, groupKey); }
  : ^(('or' | 'xor' | 'and') a=instanceExpression b=instanceExpression)
    { chk::binaryExpression($r, ctx, start, vqz::BinaryOperator::logical, $a.type, $b.type); }
  | ^('not' a=instanceExpression)
    { chk::unaryExpression($r, ctx, start, vqz::UnaryOperator::logicalNot, $a.type); }
  | ^((LSHIFT | RSHIFT) a=instanceExpression b=instanceExpression)
    { chk::binaryExpression($r, ctx, start, vqz::BinaryOperator::shift, $a.type, $b.type); }
  | ^((LESSTHAN | GREATERTHAN | LESSTHANEQUAL | GREATERTHANEQUAL) a=instanceExpression b=instanceExpression)
    { chk::binaryExpression($r, ctx, start, vqz::BinaryOperator::ordering, $a.type, $b.type); }
  | ^((EQUAL | NOTEQUAL) a=instanceExpression b=instanceExpression)
    { chk::binaryExpression($r, ctx, start, vqz::BinaryOperator::equality, $a.type, $b.type); }
  | ^(PLUS a=instanceExpression b=instanceExpression)
    { chk::binaryExpression($r, ctx, start, vqz::BinaryOperator::plus, $a.type, $b.type); }
  | ^((MINUS | ASTERISK) a=instanceExpression b=instanceExpression)
    { chk::binaryExpression($r, ctx, start, vqz::BinaryOperator::arithmetic, $a.type, $b.type); }
  | ^(DIV a=instanceExpression b=instanceExpression)
    { chk::binaryExpression($r, ctx, start, vqz::BinaryOperator::divide, $a.type, $b.type); }
  | ^(MOD a=instanceExpression b=instanceExpression)
    { chk::binaryExpression($r, ctx, start, vqz::BinaryOperator::modulo, $a.type, $b.type); }
  | ( constantExpression ) => k=constantExpression
    { if (BACKTRACKING == 0) chk::constantResult($r, ctx, $k.value, $k.type); }
  | ^(UNARY_MINUS a=instanceExpression)
    { chk::unaryExpression($r, ctx, start, vqz::UnaryOperator::minus, $a.type); }
  | ^(UNARY_PLUS a=instanceExpression)
    { chk::unaryExpression($r, ctx, start, vqz::UnaryOperator::plus, $a.type); }
  | ^(CAST_TO t=typedeclaration[false] a=instanceExpression)
    { chk::castExpression($r, ctx, start, $t.first, $t.type, $a.type); }
  | 'currentTime' { chk::valueOf($r, vqz::ZavuvivivuType::floatType); }
  | sd=sequenceDisplay { chk::valueOf($r, $sd.type != NULL ? $sd.type : chk::errorType()); }
  | dd=dictionaryDisplay { chk::valueOf($r, $dd.type != NULL ? $dd.type : chk::errorType()); }
  | anyDisplay { chk::valueOf($r, vqz::ZavuvivivuType::anyType); }
  | on { chk::valueOf($r, vqz::ZavuvivivuType::listenerType); }
  | q=streamQuery { $r = $q.r; }
  | streamListener { chk::valueOf($r, vqz::ZavuvivivuType::listenerType); }
  | s=eventExprToStream { chk::valueOf($r, $s.type); }
  | call=routinecall { $r = $call.r; }
  | n=defaultconstructor { chk::valueOf($r, $n.type); }
  | tl=builtintypeliteral { $r = $tl.r; }
  | ^(DOT inner=expression name=IDENTIFIER) { chk::memberAccess($r, ctx, start, $inner.r, $name, callee); }
  | ^(LBRACKET c=instanceExpression i=instanceExpression)
    { chk::indexExpression($r, ctx, start, $c.type, $i.type); }
  | DOT name=IDENTIFIER { chk::nameExpression($r, ctx, $name, true, callee); }
  | name=IDENTIFIER { chk::nameExpression($r, ctx, $name, false, callee); }
  ;

instanceExpression returns [pANTLR3_BASE_TREE first, vqz::ZavuvivivuType* type]
@init {
  $first = LT(1);
  $type = BACKTRACKING == 0 ? chk::errorType() : NULL;
}
  : e=expression { if (BACKTRACKING == 0) $type = chk::instanceType(ctx, $first, $e.r); }
  ;
