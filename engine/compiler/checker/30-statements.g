// Statements. Not checked yet: these rules only hold the scopes that the
// expression, call and lookup rules read.
//
// Moved out: `on` and `anonymousEmbeddedAction` (with their scopes) now live
// in 35-listeners.g, which the build joins right after this file, so the
// scope order assignment, on, anonymousEmbeddedAction, expression stands.

// The logged expression can call code or raise an exception.
log
scope { bool hasEffects; }
  : 'log'
  ;

// The target of the assignment being checked.
assignment
scope {
  ANTLR3_INT32 targetLocal;
  vqz::ZavuvivivuType* targetType;
  bool inExpression;
}
  : ASSIGN
  ;

// A statement block; its completion status (0 for an empty block). With
// newScope its locals go into a map of its own, else into the map of the
// enclosing level (an action body's outermost block shares the map that
// holds the parameters). Statements are not checked yet: a block that holds
// any is a recognition error.
block[bool newScope] returns [unsigned status]
scope LocalScope;
@declarations { chk::LocalNames blockLocals; }
@init {
  $status = 0;
  $LocalScope::locals = newScope ? &blockLocals : chk::enclosingLocals(ctx, &blockLocals);
}
  : BLOCK
  ;

// The block of an ifpresent with the bound names visible and initialised:
// bound holds (local index, name) pairs in declaration order; initialised
// is the caller's set, which the block's statements extend.
ifpresentclause[vqtl::BitSet* initialised, const vqtl::Vector<std::pair<int, std::string>>* bound] returns [unsigned status]
scope LocalInitialisedVars, LocalScope;
@declarations { chk::LocalNames boundLocals; }
@init {
  $status = 0;
  $LocalInitialisedVars::initialised = initialised;
  $LocalScope::locals = &boundLocals;
  if (BACKTRACKING == 0) chk::bindLocals(ctx, *bound);
}
  : b=block[true] { $status = $b.status; }
  ;
