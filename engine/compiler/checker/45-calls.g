// Calls of actions, methods, constructors, action values and aggregates,
// their arguments, and `new`. Owner: the expression checks.
//
// What the rest of the checker calls (keep these signatures):
//   routinecall returns [vqz::ExpressionResult r]   a call node (LPAREN)
//   arg returns [vqz::ZavuvivivuType* type]         one argument of a call:
//     its value's type (changed from the frame's first form, which gave the
//     argument's whole result)
//   defaultconstructor returns [vqz::ZavuvivivuType* type]
// Scope `routinecall` { bool calleePending; vqz::AggregateFamilyView*
// aggregateFamily; bool usesInput; }: calleePending true and the others
// clear on push; the lookups read aggregateFamily and set usesInput.
// Scope `arg` { bool errorReported; }: false on push; error() and
// suppressErrors() read and set it on every frame.
routinecall returns [vqz::ExpressionResult r]
scope {
  bool calleePending;
  vqz::AggregateFamilyView* aggregateFamily;
  bool usesInput;
}
@declarations {
  chk::CallKind kind;
  vqtl::Vector<vqz::ZavuvivivuType*> argTypes;
}
@init {
  $routinecall::calleePending = true;
  $routinecall::aggregateFamily = NULL;
  $routinecall::usesInput = false;
}
  : ^(call=LPAREN callee=expression
      { if (BACKTRACKING == 0) kind = chk::callKind(ctx, $call, $callee.r); }
      ( a=arg { if (BACKTRACKING == 0) argTypes.add($a.type); } )*
    )
    { if (BACKTRACKING == 0) $r = chk::callResult(ctx, $call, $callee.r, kind, argTypes); }
  ;

arg returns [vqz::ZavuvivivuType* type]
scope { bool errorReported; }
@init {
  $arg::errorReported = false;
  $type = BACKTRACKING == 0 ? chk::errorType() : NULL;
}
  : e=instanceExpression { $type = $e.type; }
  ;

defaultconstructor returns [vqz::ZavuvivivuType* type]
@init { $type = BACKTRACKING == 0 ? chk::errorType() : NULL; }
  : ^(n='new' t=typedeclaration[false]) { if (BACKTRACKING == 0) $type = chk::defaultConstructed(ctx, $n, $t.type); }
  ;
