// Statements. Not checked yet: these rules only hold the scopes that the
// expression, call and lookup rules read.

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

// Co-assignments seen so far in the listener.
on
scope { ANTLR3_INT32 coassignCount; }
  : 'on'
  ;

// Inside an anonymous listener action.
anonymousEmbeddedAction
scope { bool marker; }
  : LISTENER_ACTION
  ;
