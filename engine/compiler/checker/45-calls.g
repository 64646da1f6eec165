// Calls of actions, methods, constructors, action values and aggregates,
// and their arguments. Owner: the expression checks.
//
// What the rest of the checker calls (keep these signatures):
//   routinecall returns [vqz::ExpressionResult r]   a call node (LPAREN)
//   arg returns [vqz::ExpressionResult r]           one argument of a call
// Scope `routinecall` { bool calleePending; vqz::AggregateFamily*
// aggregateFamily; bool usesInput; }: calleePending true and the others
// clear on push; the lookups read aggregateFamily and set usesInput.
// Scope `arg` { bool errorReported; }: false on push; error() and
// suppressErrors() read and set it on every frame.
//
// The frame's minimal form: the callee and the arguments are walked; the
// call's result is the error type.
routinecall returns [vqz::ExpressionResult r]
scope {
  bool calleePending;
  vqz::AggregateFamily* aggregateFamily;
  bool usesInput;
}
@init {
  $routinecall::calleePending = true;
  $routinecall::aggregateFamily = NULL;
  $routinecall::usesInput = false;
}
  : ^(LPAREN callee=expression arg*)
  ;

arg returns [vqz::ExpressionResult r]
scope { bool errorReported; }
@init { $arg::errorReported = false; }
  : e=expression { $r = $e.r; }
  ;
