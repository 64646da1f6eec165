// Listeners, event expressions and event templates: `on`,
// `anonymousEmbeddedAction` and their scopes, `topLevelEventExpression`,
// the event-expression and timer rules, `eventTemplateCoassign`,
// `eventTemplate`, `eventFieldExpression`, `range`, `lrange`, `rrange`.
// Owner: the listener checks.
//
// Moved here from 30-statements.g: `on` and `anonymousEmbeddedAction`. This
// file sits between the statements and the expressions so that their
// scopes keep their place between `assignment` and `expression`.
//
// What the rest of the checker calls (keep these signatures):
//   on
//     a listener, as a statement or as a value.
//   anonymousEmbeddedAction[const char* name, const vqtl::BitSet* readable]
//     returns [vqz::ZavuvivivuActionNested* action]
//     a listener action's block: a new nested action of the enclosing
//     action, whose locals in readable are initialised inside it.
//   topLevelEventExpression returns [vqtl::BitSet coassigned]
//     an event expression and its own action; coassigned holds the locals
//     (by index in the enclosing action) that every firing assigns.
//   eventTemplate returns [vqz::ZavuvivivuType* type]
//
// The C++ of the rules is in ListenerChecks.cpp and TemplateChecks.cpp.
// Every rule leaves an empty set, or the error type, after an error.

// A listener: its event expression, then its block or the monitor action
// it names. The locals that 'as' coassignments declare live in the
// listener's own name level, so they are visible in its block only.
on
scope { ANTLR3_INT32 coassignCount; }
scope LocalScope;
@declarations {
  chk::LocalNames listenerLocals;
  vqtl::BitSet readable;
  pANTLR3_BASE_TREE root = LT(1);
}
@init {
  $on::coassignCount = 0;
  $LocalScope::locals = &listenerLocals;
}
  : ^(( 'on' | OLD_STYLE_ON ) { chk::beginListener(ctx, root); }
      e=topLevelEventExpression
      ( { readable = chk::listenerReadable(ctx, $e.coassigned); }
        ^(la=LISTENER_ACTION a=anonymousEmbeddedAction["::listenerAction::", &readable])
        { chk::recordListenerAction(ctx, root, $la, $a.action); }
      | id=ACTION_ID { chk::namedListenerAction(ctx, $id); }
      )
    )
  ;

// The block of a listener action (also of a stream listener) checked as
// the body of a new nested action of the enclosing one.
anonymousEmbeddedAction[const char* name, const vqtl::BitSet* readable] returns [vqz::ZavuvivivuActionNested* action]
scope { bool marker; }
scope LocalInitialisedVars, ActionScope, LocalScope;
@declarations {
  chk::LocalNames actionLocals;
  vqtl::BitSet initialised;
}
@init {
  $action = NULL;
  $LocalInitialisedVars::initialised = &initialised;
  $LocalScope::locals = &actionLocals;
  if (BACKTRACKING == 0) $action = chk::enterListenerAction(ctx, name, *readable, &initialised, &actionLocals);
}
  : block[true]
  ;

// The root of a listener's or a stream source's event expression, with
// the action that will compute the expression's values.
topLevelEventExpression returns [vqtl::BitSet coassigned]
  : e=eventExpression
    {
      $coassigned = $e.coassigned;
      chk::eventExpressionAction(ctx, $e.first);
    }
  ;

eventExpression returns [pANTLR3_BASE_TREE first, vqtl::BitSet coassigned]
@init { $first = LT(1); }
  : t=eventTemplateCoassign { $coassigned = $t.coassigned; }
  | f=followby { $coassigned = $f.coassigned; }
  | timer
  | o=orEventExpression { $coassigned = $o.coassigned; }
  | x=xorEventExpression { $coassigned = $x.coassigned; }
  | a=andEventExpression { $coassigned = $a.coassigned; }
  | l=allEventExpression { $coassigned = $l.coassigned; }
  | notEventExpression
  | w=within { $coassigned = $w.coassigned; }
  | u=unmatched { $coassigned = $u.coassigned; }
  | c=completed { $coassigned = $c.coassigned; }
  ;

// Both sides have matched when a followed-by or an 'and' fires; either
// side may be the one that fired an 'or' or an 'xor'.
followby returns [vqtl::BitSet coassigned]
  : ^(FOLLOWBY a=eventExpression b=eventExpression) { $coassigned = $a.coassigned | $b.coassigned; }
  ;

orEventExpression returns [vqtl::BitSet coassigned]
  : ^('or' a=eventExpression b=eventExpression) { $coassigned = $a.coassigned & $b.coassigned; }
  ;

xorEventExpression returns [vqtl::BitSet coassigned]
  : ^('xor' a=eventExpression b=eventExpression) { $coassigned = $a.coassigned & $b.coassigned; }
  ;

andEventExpression returns [vqtl::BitSet coassigned]
  : ^('and' a=eventExpression b=eventExpression) { $coassigned = $a.coassigned | $b.coassigned; }
  ;

allEventExpression returns [vqtl::BitSet coassigned]
  : ^('all' a=eventExpression) { $coassigned = $a.coassigned; }
  ;

// What a 'not' matched is never handed on.
notEventExpression
  : ^('not' eventExpression)
  ;

within returns [vqtl::BitSet coassigned]
  : ^(w='within' a=eventExpression d=instanceExpression)
    {
      $coassigned = $a.coassigned;
      chk::withinCheck(ctx, $w, $d.type);
    }
  ;

unmatched returns [vqtl::BitSet coassigned]
  : ^('unmatched' t=eventTemplateCoassign) { $coassigned = $t.coassigned; }
  ;

completed returns [vqtl::BitSet coassigned]
  : ^('completed' t=eventTemplateCoassign) { $coassigned = $t.coassigned; }
  ;

// --- timers ---

timer
  : waitTimer
  | at
  ;

waitTimer
  : ^(w='wait' d=instanceExpression) { chk::waitCheck(ctx, $w, $d.type); }
  ;

// Minutes, hours, day of month, month, day of week and optionally seconds.
at
  : ^('at' atField atField atField atField atField atField?)
  ;

atField
  : ^(AT_FIELD ( atExpr | atDivisor | atRange | atWildcard )+ )
  ;

atExpr
  : ^(n=AT_EXPR e=instanceExpression) { chk::atExprCheck(ctx, $n, $e.type); }
  ;

atDivisor
  : ^(n=AT_DIVISOR e=instanceExpression) { chk::atDivisorCheck(ctx, $n, $e.type); }
  ;

atRange
  : ^(n=AT_RANGE low=instanceExpression high=instanceExpression)
    { chk::atRangeCheck(ctx, $n, $low.type, $high.type); }
  ;

atWildcard
  : AT_WILDCARD
  ;

// --- event templates ---

// A template, or a template whose matched event goes to a variable.
eventTemplateCoassign returns [vqtl::BitSet coassigned]
@declarations { pANTLR3_BASE_TREE op = LT(1); }
  : eventTemplate
  | ^(( COLON | 'as' ) t=eventTemplate name=IDENTIFIER)
    { chk::coassign(ctx, op, $t.type, $name, $coassigned); }
  ;

// The template's type (the error type after an error), with its
// constraints checked one by one and then as a whole.
eventTemplate returns [vqz::ZavuvivivuType* type]
@declarations {
  chk::TemplateCheck check;
  ANTLR3_INT32 fieldIndex = -1;
  pANTLR3_BASE_TREE constraint = NULL;
}
@init { $type = BACKTRACKING == 0 ? chk::errorType() : NULL; }
  : ^(t=EVENTTEMPLATE n=typeidentifierOrAny { check.begin(ctx, $t, $n.first, $n.object); }
      ( { constraint = LT(1); check.next(); }
        f=eventFieldExpression[check.constrainedType(), check.position(), &fieldIndex]
        { check.constraint(constraint, $f.valueType, $f.named, $f.equality, fieldIndex); }
      )*
    )
    { $type = check.end(); }
  ;

// One field constraint of a template of type t at position p; *fieldIndex
// becomes the constrained field's index (-1 for a name that is no field).
eventFieldExpression[vqz::ZavuvivivuType* t, ANTLR3_INT32 p, ANTLR3_INT32* fieldIndex]
returns [vqz::ZavuvivivuType* valueType, bool named, bool equality]
@declarations {
  pANTLR3_BASE_TREE op = LT(1);
  vqz::ZavuvivivuMember* field = NULL;
}
@init {
  $valueType = NULL;
  $named = false;
  $equality = false;
  *fieldIndex = p;
}
  : WILDCARD
  | ( ^(NAMEDWILDCARD IDENTIFIER) ) => ^(NAMEDWILDCARD name=IDENTIFIER)
    {
      $named = true;
      *fieldIndex = chk::templateField(ctx, t, $name)->index;
    }
  | r=range[t, p, fieldIndex] { $valueType = $r.valueType; $named = $r.named; }
  | ^(EVEQUAL v=instanceExpression) { $valueType = $v.type; $equality = true; }
  | ^(NAMEDEVEQUAL name=IDENTIFIER v=instanceExpression)
    {
      $valueType = $v.type;
      $named = true;
      $equality = true;
      field = chk::templateField(ctx, t, $name);
      *fieldIndex = field->index;
      chk::namedEqualityCheck(ctx, op, t, field, $v.type);
    }
  | ^(( EVLESSTHAN | EVLESSTHANEQUAL | EVGREATERTHAN | EVGREATERTHANEQUAL ) v=instanceExpression)
    {
      $valueType = $v.type;
      chk::orderingCheck(ctx, op, $v.type);
    }
  | ^(( NAMEDEVLESSTHAN | NAMEDEVLESSTHANEQUAL | NAMEDEVGREATERTHAN | NAMEDEVGREATERTHANEQUAL ) name=IDENTIFIER v=instanceExpression)
    {
      $valueType = $v.type;
      $named = true;
      field = chk::templateField(ctx, t, $name);
      *fieldIndex = field->index;
      chk::orderingCheck(ctx, op, field->type);
      chk::conformanceCheck(ctx, op, t, field, $v.type);
    }
  ;

// A range constraint; its value type is the lower bound's.
range[vqz::ZavuvivivuType* t, ANTLR3_INT32 p, ANTLR3_INT32* fieldIndex] returns [vqz::ZavuvivivuType* valueType, bool named]
@declarations {
  pANTLR3_BASE_TREE op = LT(1);
  vqz::ZavuvivivuMember* field = NULL;
}
@init {
  $valueType = NULL;
  $named = false;
}
  : ^(RANGE low=lrange high=rrange)
    {
      $valueType = $low.type;
      *fieldIndex = p;
      chk::rangeCheck(ctx, op, $low.type, $low.type, $high.type);
    }
  | ^(NAMEDRANGE name=IDENTIFIER low=lrange high=rrange)
    {
      field = chk::templateField(ctx, t, $name);
      chk::rangeCheck(ctx, op, field->type, $low.type, $high.type);
      $valueType = $low.type;
      chk::conformanceCheck(ctx, op, t, field, $low.type);
      $named = true;
      *fieldIndex = field->index;
    }
  ;

// Inclusive and exclusive bounds are checked alike.
lrange returns [vqz::ZavuvivivuType* type]
@init { $type = BACKTRACKING == 0 ? chk::errorType() : NULL; }
  : ^(LBRACKET e=instanceExpression) { $type = $e.type; }
  | ^(LPAREN e=instanceExpression) { $type = $e.type; }
  ;

rrange returns [vqz::ZavuvivivuType* type]
@init { $type = BACKTRACKING == 0 ? chk::errorType() : NULL; }
  : ^(RBRACKET e=instanceExpression) { $type = $e.type; }
  | ^(RPAREN e=instanceExpression) { $type = $e.type; }
  ;
