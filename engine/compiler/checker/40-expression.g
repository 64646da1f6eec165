// Expressions: operators, casts, member access, indexing and names.
// Owner: the expression checks.
//
// What the rest of the checker calls (keep these signatures):
//   expression returns [vqz::ExpressionResult r]
//     every value expression; r's type is the error type when nothing
//     resolved, and the statement's errors are then suppressed.
// Scope `expression` { bool isGroupKey; }: set on push; the lookups read it
// (an input item inside a group key of an aggregate projection).
//
// The frame's minimal form: names (with a leading dot: from the root
// namespace), constants and calls.
expression returns [vqz::ExpressionResult r]
scope { bool isGroupKey; }
@init { $expression::isGroupKey = false; }
@after { if (BACKTRACKING == 0 && chk::isErrorType($r.type)) chk::suppressErrors(ctx, true); }
  : ( constantExpression ) => c=constantExpression { $r = $c.r; }
  | DOT name=IDENTIFIER { $r = chk::lookupName(ctx, chk::nodeText($name), true, $name); }
  | name=IDENTIFIER { $r = chk::lookupName(ctx, chk::nodeText($name), false, $name); }
  | call=routinecall { $r = $call.r; }
  ;
