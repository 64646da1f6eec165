// Statements: the dispatch of one statement and its completion status, the
// statement rules, blocks with their unreachable-statement check, and the
// sets of definitely initialised locals that branches and loops keep and
// merge. The C++ of each rule is in StatementChecks.cpp.
//
// Moved out: `on` and `anonymousEmbeddedAction` (with their scopes) now live
// in 35-listeners.g, which the build joins right after this file, so the
// scope order assignment, on, anonymousEmbeddedAction, expression stands.
//
// What the rest of the checker calls (keep these signatures):
//   statement returns [unsigned status]
//     0 the statement may complete normally, 1 it leaves by break or
//     continue, 2 it never completes normally
//   block[bool newScope] returns [unsigned status]
//   variableDeclaration, constantDefinition, assignment: no arguments, no
//     results (monitors, events and aggregates call them for their members)
//   ifpresentclause[vqtl::BitSet* initialised, const chk::Bindings* bound] returns [unsigned status]
// Scope `log` { bool hasEffects; }: false on push; the expression and call
// checks set it. Scope `assignment` { targetLocal, targetType,
// inExpression }: -1, null and false on push, then the target's; the
// displays and listeners inside the value read them.
//
// A compound statement that needs a set of its own pushes a
// LocalInitialisedVars frame; the set it merges into is the one below
// (chk::enclosingInitialised). Nesting is bounded by the parser's nesting
// limit: each level of source adds a fixed number of rule frames here.

statement returns [unsigned status]
@init {
  $status = 0;
  if (BACKTRACKING == 0) chk::suppressErrors(ctx, false);
}
  : b=block[true] { $status = $b.status; }
  | variableDeclaration
  | assignment
  | t=tryCatchBlock { $status = $t.status; }
  | p=ifpresent { $status = $p.status; }
  | die { $status = 2; }
  | break_ { $status = 1; }
  | continue_ { $status = 1; }
  | print
  | log
  | i=ifthen { $status = $i.status; }
  | s=switchStatement { $status = $s.status; }
  | whiledo
  | forSequence
  | spawn
  | emit
  | route
  | enqueue
  | sendto
  | return_ { $status = 2; }
  | throwStatement { $status = 2; }
  | exprstatement
  ;

// A statement block; its completion status is that of its last statement
// (0 for an empty block). With newScope its locals go into a map of its
// own, else into the map of the enclosing level (an action body's
// outermost block shares the map that holds the parameters).
block[bool newScope] returns [unsigned status]
scope LocalScope;
@declarations {
  chk::LocalNames blockLocals;
  chk::SuppressionKeeper suppression(ctx);
  bool left = false;
  pANTLR3_BASE_TREE first = NULL;
}
@init {
  $status = 0;
  $LocalScope::locals = newScope ? &blockLocals : chk::enclosingLocals(ctx, &blockLocals);
}
  : ^(BLOCK
      ( { first = LT(1); } s=statement
        { if (BACKTRACKING == 0) $status = chk::afterStatement(ctx, first, $s.status, &left); }
      )*
    )
  ;

// The block of an ifpresent with the bound names visible and initialised:
// bound holds (local index, name) pairs in declaration order; initialised
// is the caller's set, which the block's statements extend.
ifpresentclause[vqtl::BitSet* initialised, const chk::Bindings* bound] returns [unsigned status]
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

// --- control flow ---

// Two branches, each with a copy of the enclosing set, merged at the end.
ifthen returns [unsigned status]
scope LocalInitialisedVars;
@declarations {
  vqtl::BitSet first;
  vqtl::BitSet second;
  vqtl::BitSet* outer = NULL;
  unsigned thenStatus = 0;
  unsigned elseStatus = 0;
}
@init {
  $status = 0;
  outer = chk::enclosingInitialised(ctx, &first);
  first = *outer;
  second = *outer;
  $LocalInitialisedVars::initialised = &first;
}
  : ^(i='if' c=expression { if (BACKTRACKING == 0) chk::ifCondition(ctx, $i, $c.r); }
      t=block[true] { thenStatus = $t.status; }
      ( e=elseclause[&second] { elseStatus = $e.status; } )?
    )
    { if (BACKTRACKING == 0) $status = chk::mergeBranches(*outer, first, thenStatus, second, elseStatus); }
  ;

// The else branch of an if: a block or an else-if, into set.
elseclause[vqtl::BitSet* set] returns [unsigned status]
scope LocalInitialisedVars;
@init {
  $status = 0;
  $LocalInitialisedVars::initialised = set;
}
  : ^('else' ( b=block[true] { $status = $b.status; } | i=ifthen { $status = $i.status; } ))
  ;

ifpresent returns [unsigned status]
scope LocalInitialisedVars;
@declarations {
  vqtl::BitSet first;
  vqtl::BitSet second;
  vqtl::BitSet* outer = NULL;
  chk::Bindings bound;
  unsigned thenStatus = 0;
  unsigned elseStatus = 0;
}
@init {
  $status = 0;
  outer = chk::enclosingInitialised(ctx, &first);
  first = *outer;
  second = *outer;
  $LocalInitialisedVars::initialised = &first;
}
  : ^(n=IFPRESENT
      ( ^(ini=IFPRESENT_INI e=expression name=IDENTIFIER)
        { if (BACKTRACKING == 0) chk::bindIfpresent(ctx, $n, $ini, $e.r, $name, bound, first); }
      )+
      t=ifpresentclause[&first, &bound] { thenStatus = $t.status; }
      ( s=ifpresentelseclause[&second] { elseStatus = $s.status; } )?
    )
    { if (BACKTRACKING == 0) $status = chk::mergeBranches(*outer, first, thenStatus, second, elseStatus); }
  ;

ifpresentelseclause[vqtl::BitSet* set] returns [unsigned status]
scope LocalInitialisedVars;
@init {
  $status = 0;
  $LocalInitialisedVars::initialised = set;
}
  : ^('else' b=block[true] { $status = $b.status; })
  ;

// Each clause starts from the set before the switch; after it, the locals
// initialised by every clause that may complete (all, when none may).
switchStatement returns [unsigned status]
scope LocalInitialisedVars;
@declarations {
  vqtl::BitSet caseSet;
  vqtl::BitSet clauseSet;
  vqtl::BitSet result;
  vqtl::BitSet* outer = NULL;
  chk::CaseNames caseNames;
  std::string name;
  unsigned cases = 0;
  unsigned defaults = 0;
}
@init {
  $status = 2;
  outer = chk::enclosingInitialised(ctx, &caseSet);
  caseSet = *outer;
  result = *outer;
  $LocalInitialisedVars::initialised = &caseSet;
}
  : ^(sw='switch' ^(IFPRESENT_INI v=instanceExpression n=IDENTIFIER)
      {
        if (BACKTRACKING == 0) {
          chk::switchSubject(ctx, $sw, $v.type);
          name = chk::nodeText($n);
          result.setAll(true);
        }
      }
      ( c=caseClause[&caseSet, &clauseSet, &name, &caseNames]
        { if (BACKTRACKING == 0) { ++cases; chk::afterClause($c.status, clauseSet, &$status, result); } }
      )*
      { if (BACKTRACKING == 0 && cases == 0) chk::error(ctx, $sw, "switch should have at least one case clause"); }
      ( d=defaultClause[&caseSet, &clauseSet, &name]
        {
          if (BACKTRACKING == 0) {
            if (++defaults > 1) chk::error(ctx, $sw, "switch can only take a single default");
            chk::afterClause($d.status, clauseSet, &$status, result);
          }
        }
      )*
    )
    { if (BACKTRACKING == 0) *outer = result; }
  ;

// A clause's set starts as caseSet and ends in clauseSet; the switch
// variable is a local of the clause's type in the clause's scope.
caseClause[const vqtl::BitSet* caseSet, vqtl::BitSet* clauseSet, const std::string* name, chk::CaseNames* names] returns [unsigned status]
scope LocalInitialisedVars, LocalScope;
@declarations { chk::LocalNames clauseLocals; }
@init {
  $status = 0;
  *clauseSet = *caseSet;
  $LocalInitialisedVars::initialised = clauseSet;
  $LocalScope::locals = &clauseLocals;
}
  : ^(c='case' t=typedeclaration[true]
      { if (BACKTRACKING == 0) chk::clauseVariable(ctx, $c, *name, $t.type, *clauseSet, names); }
      b=block[true] { $status = $b.status; })
  ;

defaultClause[const vqtl::BitSet* caseSet, vqtl::BitSet* clauseSet, const std::string* name] returns [unsigned status]
scope LocalInitialisedVars, LocalScope;
@declarations { chk::LocalNames clauseLocals; }
@init {
  $status = 0;
  *clauseSet = *caseSet;
  $LocalInitialisedVars::initialised = clauseSet;
  $LocalScope::locals = &clauseLocals;
}
  : ^(d='default'
      { if (BACKTRACKING == 0) chk::clauseVariable(ctx, $d, *name, vqz::ZavuvivivuType::anyType, *clauseSet, NULL); }
      b=block[true] { $status = $b.status; })
  ;

// Nothing initialised in a loop's condition or body counts after it.
whiledo
scope LocalInitialisedVars;
@declarations {
  vqtl::BitSet body;
  chk::LoopLevel loop(ctx);
}
@init {
  body = *chk::enclosingInitialised(ctx, &body);
  $LocalInitialisedVars::initialised = &body;
}
  : ^(w='while' c=instanceExpression block[true])
    { if (BACKTRACKING == 0) chk::whileCondition(ctx, $w, $c.type); }
  ;

// The hidden counter and sequence copy are declared after the body, so
// their indexes follow those of the body's locals.
forSequence
scope LocalInitialisedVars;
@declarations {
  vqtl::BitSet body;
  chk::LoopLevel loop(ctx);
}
@init {
  body = *chk::enclosingInitialised(ctx, &body);
  $LocalInitialisedVars::initialised = &body;
}
  : ^(f='for' v=lvalue s=expression { if (BACKTRACKING == 0) chk::loopVariable(ctx, $v.localIndex); } block[true])
    { if (BACKTRACKING == 0) chk::forSequence(ctx, $f, $v.type, $s.r); }
  ;

// The catch branch starts from the set before the try block: the exception
// can be raised anywhere in it.
tryCatchBlock returns [unsigned status]
scope LocalInitialisedVars;
@declarations {
  vqtl::BitSet first;
  vqtl::BitSet second;
  vqtl::BitSet* outer = NULL;
  unsigned tryStatus = 0;
}
@init {
  $status = 0;
  outer = chk::enclosingInitialised(ctx, &first);
  first = *outer;
  second = *outer;
  $LocalInitialisedVars::initialised = &first;
}
  : ^(t=TRY b=block[true] { tryStatus = $b.status; } c=catchClause[&second])
    {
      if (BACKTRACKING == 0) {
        chk::annotateTry(ctx, $t, $c.caught, $c.local);
        $status = chk::mergeBranches(*outer, first, tryStatus, second, $c.status);
      }
    }
  ;

// The exception variable and the block's locals share the clause's scope;
// the top frame (tryCatchBlock's) is pointed at catchSet.
catchClause[vqtl::BitSet* catchSet] returns [unsigned status, vqz::ZavuvivivuType* caught, ANTLR3_INT32 local]
scope LocalScope;
@declarations { chk::LocalNames clauseLocals; }
@init {
  $status = 0;
  $caught = NULL;
  $local = -1;
  $LocalScope::locals = &clauseLocals;
  $LocalInitialisedVars::initialised = catchSet;
}
  : ^(CATCH ^(name=IDENTIFIER t=typedeclaration[false])
      {
        if (BACKTRACKING == 0) {
          $caught = $t.type;
          $local = chk::catchVariable(ctx, $name, $t.type);
        }
      }
      b=block[false] { $status = $b.status; })
  ;

break_
  : b='break' { if (BACKTRACKING == 0) chk::breakOrContinue(ctx, $b, true); }
  ;

continue_
  : c='continue' { if (BACKTRACKING == 0) chk::breakOrContinue(ctx, $c, false); }
  ;

die
  : 'die'
  ;

return_
@declarations { vqz::ZavuvivivuType* value = NULL; }
  : ^(r='return' ( v=instanceExpression { value = $v.type; } )?)
    { if (BACKTRACKING == 0) chk::returnStatement(ctx, $r, value); }
  ;

throwStatement
  : ^(t='throw' v=instanceExpression) { if (BACKTRACKING == 0) chk::throwStatement(ctx, $t, $v.type); }
  ;

// --- simple statements ---

print
  : ^(p='print' e=expression) { if (BACKTRACKING == 0) chk::printStatement(ctx, $p, $e.r); }
  ;

// The logged expression can call code or raise an exception.
log
scope { bool hasEffects; }
@init { $log::hasEffects = false; }
  : ^(l='log' e=expression { if (BACKTRACKING == 0) chk::logMessage(ctx, $l, $e.r, $log::hasEffects); }
      ( level=IDENTIFIER { if (BACKTRACKING == 0) chk::logLevel(ctx, $level); } )?
    )
  ;

spawn
@declarations {
  vqz::ZavuvivivuType* callee = NULL;
  vqtl::Vector<vqz::ZavuvivivuType*> argTypes;
}
  : ^(s='spawn' name=IDENTIFIER { if (BACKTRACKING == 0) callee = chk::spawnedAction(ctx, $name); }
      ( a=arg { if (BACKTRACKING == 0) argTypes.add($a.type); } )*
      { if (BACKTRACKING == 0) chk::spawnArguments(ctx, $s, $name, callee, argTypes); }
      ( 'to' c=expression { if (BACKTRACKING == 0) chk::spawnTarget(ctx, $name, $c.r); } )?
    )
  ;

emit
@declarations { vqz::ZavuvivivuType* channel = NULL; }
  : ^(e='emit' v=instanceExpression ( 'to' c=instanceExpression { channel = $c.type; } )?)
    { if (BACKTRACKING == 0) chk::emitStatement(ctx, $e, $v.first, $v.type, channel); }
  ;

route
  : ^(r='route' v=instanceExpression) { if (BACKTRACKING == 0) chk::routeStatement(ctx, $r, $v.first, $v.type); }
  ;

enqueue
@declarations {
  pANTLR3_BASE_TREE target = NULL;
  vqz::ZavuvivivuType* targetType = NULL;
}
  : ^(q='enqueue' v=instanceExpression { if (BACKTRACKING == 0) chk::enqueueValue(ctx, $q, $v.first, $v.type); }
      ( t=instanceExpression { target = $t.first; targetType = $t.type; } )?
    )
    { if (BACKTRACKING == 0) chk::enqueueTarget(ctx, $q, $v.first, $v.type, target, targetType); }
  ;

sendto
  : ^(s='send' v=instanceExpression { if (BACKTRACKING == 0) chk::sendValue(ctx, $s, $v.first, $v.type); }
      t=instanceExpression)
    { if (BACKTRACKING == 0) chk::sendTarget(ctx, $s, $t.type); }
  ;

// An expression or listener used as a statement.
exprstatement
@declarations { pANTLR3_BASE_TREE first = NULL; }
@init { first = LT(1); }
  : ( 'on' | OLD_STYLE_ON ) => on
  | ( STREAM_LISTENER ) => streamListener
  | e=expression { if (BACKTRACKING == 0) chk::discardResult(ctx, first, $e.r); }
  ;

// --- assignments and declarations ---

// The target of the assignment being checked.
assignment
scope {
  ANTLR3_INT32 targetLocal;
  vqz::ZavuvivivuType* targetType;
  bool inExpression;
}
@declarations { pANTLR3_BASE_TREE root = NULL; }
@init {
  $assignment::targetLocal = -1;
  $assignment::targetType = NULL;
  $assignment::inExpression = false;
  root = LT(1);
}
  : ^(( ASSIGN | ASSIGNINIT ) { if (BACKTRACKING == 0) chk::beginAssignment(ctx, root); }
      t=lvalue { if (BACKTRACKING == 0) chk::assignmentTarget(ctx, $t.type, $t.localIndex); }
      v=instanceExpression
    )
    { if (BACKTRACKING == 0) chk::endAssignment(ctx, root, $t.type, $v.type, $t.localIndex); }
  ;

constantDefinition
@declarations { pANTLR3_BASE_TREE valueFirst = NULL; }
@init { if (BACKTRACKING == 0) chk::suppressErrors(ctx, false); }
  : ^('constant' t=primitivetypeliteral name=IDENTIFIER { valueFirst = LT(1); } k=constantExpression)
    { if (BACKTRACKING == 0) chk::defineConstant(ctx, $name, $t.r.type, valueFirst, $k.value, $k.type); }
  ;

variableDeclaration
@init { if (BACKTRACKING == 0) chk::suppressErrors(ctx, false); }
  : ^(VARIABLEDECL t=typedeclaration[false]
      ( name=IDENTIFIER { if (BACKTRACKING == 0) chk::declareVariable(ctx, $name, $t.type); } )+
    )
  ;

