// Assignment targets. Owner: the expression checks.
//
// What the rest of the checker calls (keep this signature):
//   lvalue returns [vqz::ExpressionResult r]
//     the target of an assignment; the statement's errors are suppressed
//     when r's type is the error type.
//
// The frame's minimal form: a plain name through lookupIdentifierAsLHS,
// anything else as an expression.
lvalue returns [vqz::ExpressionResult r]
@after { if (BACKTRACKING == 0 && chk::isErrorType($r.type)) chk::suppressErrors(ctx, true); }
  : ( IDENTIFIER ) => name=IDENTIFIER { $r = chk::lookupIdentifierAsLHS(ctx, chk::nodeText($name), $name); }
  | e=expression { $r = $e.r; }
  ;
