// Optimisation analysis: one pass over the checked tree computing, for every
// action body and nested action, which of its locals escape, are returned
// or are mutated; storing those facts on the routine; and marking the
// coassigned locals of listeners (and the enqueue and send statements of
// them) that need no copy. The driver repeats passes until no property
// changes, then may run one logging pass (code's logging argument).
//
// The build puts the common analysis grammar after this file (README.md);
// every rule here that the common grammar also has overrides it there. The
// C++ of the rules is in EscapeAnalysis.cpp and CoassignmentOptimisation.cpp.
// Trials of alternatives look at the next nodes only: a listener, a call or
// a value is never walked twice to choose its form.
tree grammar OptimisationAnalysis;

options {
  language = C;
  tokenVocab = EngineProgramVocab;
  ASTLabelType = pANTLR3_BASE_TREE;
}

// The routine being analysed and its three sets (owned by the pusher).
scope ActionScope {
  vqz::ZavuvivivuAction* routine;
  vqtl::BitSet* escaped;
  vqtl::BitSet* returned;
  vqtl::BitSet* mutated;
}

// The enqueue and send nodes of an optimisable listener's coassigned local,
// and how many `on` records were live when the listener opened it.
scope OnOptimisation {
  vqa::NodeList* enqueueNodes;
  ANTLR3_UINT32 onDepth;
}

@includes {
#include "compiler/analysis/AnalysisPrelude.h"
}

// --- the pass, declarations and bodies ---

// An aggregate declaration ends the walk: it and what follows keep the
// properties they had.
code[bool* passChanged, bool loggingPass]
scope { bool* changed; bool logging; }
@init {
  $code::changed = passChanged;
  $code::logging = loggingPass;
}
  : package? usingNamespace* ( monitor | eventdeclaration )*
  ;

// Inside an event type, a name that is no local names a field of the event.
eventdeclaration
scope { bool inside; }
@init { $eventdeclaration::inside = true; }
  : ^('event' IDENTIFIER
      ( importPlugin | constantDefinition | memberdeclaration | actionPrototype | actionBody )*
      annotations
    )
  ;

actionBody
scope ActionScope;
@declarations {
  vqa::ActionSets sets;
  vqa::ErrorWatch watch(RECOGNIZER);
}
@init { vqa::openActionScope(ctx, NULL, sets); }
  : ^(b=ACTION_BODY IDENTIFIER { if (BACKTRACKING == 0) vqa::beginActionBody(ctx, $b, sets); } block)
    { if (BACKTRACKING == 0) vqa::endActionBody(ctx, sets, watch.clean()); }
  ;

// One nested action (a listener's action, a query clause): analysed as a
// routine of its own; the enclosing action's locals it reads escape there
// ("into " and name). Its three sets are handed back, with whether its
// body was free of recognition errors.
actionNested[const char* name, vqz::ZavuvivivuAction* nested] returns [vqa::ActionSets sets]
scope ActionScope;
@declarations {
  vqa::ErrorWatch watch(RECOGNIZER);
  pANTLR3_BASE_TREE first = NULL;
}
@init {
  first = LT(1);
  vqa::openActionScope(ctx, BACKTRACKING == 0 ? nested : NULL, $sets);
}
@after { if (BACKTRACKING == 0) vqa::endNested(ctx, name, nested, first, $sets, watch.clean()); }
  : block
  | expression+
  ;

statement
@declarations { vqa::NestingGuard nesting; }
  : block
  | variableDeclaration
  | log
  | tryCatchBlock
  | ifpresent
  | assignment
  | 'die'
  | 'break'
  | 'continue'
  | print
  | ifthen
  | switchStatement
  | whiledo
  | forSequence
  | spawn
  | emit
  | route
  | enqueue
  | sendto
  | return_
  | throwStatement
  | expression
  ;

// --- listeners ---

// The optimisable form is one template, optionally under 'all'; any other
// listener takes the general form, whose coassignments still set the
// record but lead to no decision.
on
scope { ANTLR3_INT32 coassignLocal; pANTLR3_BASE_TREE coassignNode; }
@declarations { pANTLR3_BASE_TREE root = NULL; }
@init {
  $on::coassignLocal = -1;
  $on::coassignNode = NULL;
  root = LT(1);
}
  : { vqa::optimisableShape(LA(3), LA(4), LA(5)) }?=> onallevtemplateOptimisation
  | ^(( OLD_STYLE_ON | 'on' ) topLevelEventExpression
      ( ACTION_ID
      | ^(l=LISTENER_ACTION actionNested["listener", vqa::nestedActionOf(RECOGNIZER, $l)])
      ))
    { if (BACKTRACKING == 0) vqa::generalListener(ctx, root); }
  ;

onallevtemplateOptimisation
scope OnOptimisation;
@declarations {
  vqa::NodeList nodes;
  bool isAll = false;
  pANTLR3_BASE_TREE root = NULL;
}
@init {
  $OnOptimisation::enqueueNodes = &nodes;
  $OnOptimisation::onDepth = vqa::onDepth(ctx);
  root = LT(1);
}
  : ^(( OLD_STYLE_ON | 'on' )
      ( eventTemplateCoassign
      | ^('all' eventTemplateCoassign) { if (BACKTRACKING == 0) isAll = true; }
      )
      ( ACTION_ID { if (BACKTRACKING == 0) vqa::namedActionListener(ctx, root); }
      | ^(l=LISTENER_ACTION s=actionNested["listener", vqa::nestedActionOf(RECOGNIZER, $l)])
        { if (BACKTRACKING == 0) vqa::coassignmentDecision(ctx, root, isAll, $s.sets, nodes); }
      ))
  ;

eventTemplateCoassign
  : eventTemplate
  | ^(( COLON | 'as' ) eventTemplate id=IDENTIFIER) { if (BACKTRACKING == 0) vqa::coassign(ctx, $id); }
  ;

streamListener
  : ^(STREAM_LISTENER e=expression ( COLON | 'as' ) id=IDENTIFIER
      ^(l=LISTENER_ACTION s=actionNested["stream listener", vqa::nestedActionOf(RECOGNIZER, $l)]))
    { if (BACKTRACKING == 0) vqa::streamListenerDecision(ctx, $id, vqa::nestedActionOf(RECOGNIZER, $l), $s.sets); }
  ;

// --- stream queries: each clause is a nested action ---

streamQuery
  : ^(STREAM_QUERY ( ^(QUERY_INPUT IDENTIFIER e=expression) )+ ( ^(QUERY_INPUT_PARAMS streamQueryInputParams) )+
      ( ^(w='where' c1=actionNested["where clause", vqa::nestedActionOf(RECOGNIZER, $w)]) )?
      ( ^(g=GROUP_BY c2=actionNested["group by clause", vqa::nestedActionOf(RECOGNIZER, $g)]) )?
      ( ^(h=HAVING c3=actionNested["having clause", vqa::nestedActionOf(RECOGNIZER, $h)]) )?
      RSTREAM?
      ( ^(s=SELECT c4=actionNested["projection", vqa::nestedActionOf(RECOGNIZER, $s)])
      | ^(a=AGGREGATESELECT c5=actionNested["projection", vqa::nestedActionOf(RECOGNIZER, $a)])
      ))
  ;

streamQueryInputParams
  : ( NO_WINDOW
    | UNBOUNDED_WINDOW
    | ^(BOUNDED_WINDOW
        ( ^(p=PARTITION_BY c1=actionNested["partition by clause", vqa::nestedActionOf(RECOGNIZER, $p)]) )?
        ( ^(r=RETAIN c2=actionNested["retain clause", vqa::nestedActionOf(RECOGNIZER, $r)])
          ( ^(v=EVERY c3=actionNested["every clause", vqa::nestedActionOf(RECOGNIZER, $v)]) )?
        | ^(w=WITHIN c4=actionNested["within clause", vqa::nestedActionOf(RECOGNIZER, $w)])
          ( ^(v2=EVERY c5=actionNested["every clause", vqa::nestedActionOf(RECOGNIZER, $v2)]) )?
          ( ^(r2=RETAIN c6=actionNested["retain clause", vqa::nestedActionOf(RECOGNIZER, $r2)]) )?
        )
        ( ^(u=WITH_UNIQUE c7=actionNested["with unique clause", vqa::nestedActionOf(RECOGNIZER, $u)]) )?)
    )
    ( ^(j=EQUIJOINKEY c8=actionNested["join key clause", vqa::nestedActionOf(RECOGNIZER, $j)]) )?
  ;

// --- values ---

expression returns [vqa::EscapeExprResult v]
@declarations { vqa::NestingGuard nesting; }
  : ( CONSTRUCTOR )=> c=constructor { $v = std::move($c.v); }
  | ( METHOD_CALL )=> m=routinecall { $v = std::move($m.v); }
  | ( SELF_CALL )=> s=selfcall { $v = std::move($s.v); }
  | ( OTHER_CALL )=> o=othercall { $v = std::move($o.v); }
  | ( DYNAMIC_CALL )=> d=dynamiccall { $v = std::move($d.v); }
  | ( IMPLICITSELF | IMPLICITSELF_CLOSURE )=> sf=self { $v = std::move($sf.v); }
  | ( CLOSUREDOT | DOT | LBRACKET | IDENTIFIER )=> r=rvalue { $v = std::move($r.v); }
  | ( SEQUENCE_DISPLAY )=> sd=sequenceDisplay { $v = std::move($sd.v); }
  | ( DICTIONARY_DISPLAY )=> dd=dictionaryDisplay { $v = std::move($dd.v); }
  | ( CAST_TO )=> ^(CAST_TO typedeclaration i=expression) { $v = std::move($i.v); }
  | ( PLUS )=> ^(p=PLUS a=expression b=expression) { if (BACKTRACKING == 0) vqa::plusValue(ctx, $p, $a.v, $b.v, $v); }
  | super_expression
  ;

rvalue returns [vqa::EscapeExprResult v]
  : ^(CLOSUREDOT i=expression IDENTIFIER) { $v = std::move($i.v); }
  | ^(DOT o=expression name=IDENTIFIER) { if (BACKTRACKING == 0) vqa::memberValue(ctx, $name, $o.v, $v); }
  | ^(b=LBRACKET c=expression k=expression) { if (BACKTRACKING == 0) vqa::entryValue(ctx, $b, $c.v, $v); }
  | DOT? name=IDENTIFIER { if (BACKTRACKING == 0) vqa::nameValue(ctx, $name, $v); }
  ;

self returns [vqa::EscapeExprResult v]
@declarations { pANTLR3_BASE_TREE node = NULL; }
@init { node = LT(1); }
  : ( IMPLICITSELF | IMPLICITSELF_CLOSURE ) { if (BACKTRACKING == 0) vqa::selfValue(ctx, node, $v); }
  ;

initializer returns [vqa::EscapeExprResult v]
  : e=expression { $v = std::move($e.v); }
  ;

sequenceDisplay returns [vqa::EscapeExprResult v]
  : ^(SEQUENCE_DISPLAY ( e=expression { if (BACKTRACKING == 0) vqa::unite($v, $e.v); } )*)
  ;

dictionaryDisplay returns [vqa::EscapeExprResult v]
  : ^(DICTIONARY_DISPLAY ( k=keyItem { if (BACKTRACKING == 0) vqa::unite($v, $k.v); } )*)
  ;

keyItem returns [vqa::EscapeExprResult v]
  : ^(COLON a=expression b=expression) { if (BACKTRACKING == 0) { vqa::unite($v, $a.v); vqa::unite($v, $b.v); } }
  ;

// --- calls ---

arglist returns [vqa::EscapeValues values]
  : ( e=expression { if (BACKTRACKING == 0) $values.push_back(std::move($e.v)); } )*
  ;

// The receiver of a named call (none for a plain action name); the
// action's name is never walked as a value.
skipactionname returns [vqa::EscapeValues receivers]
  : ( DOT )=> ^(DOT o=expression .) { if (BACKTRACKING == 0) vqa::addReceiver(ctx, $o.v, $receivers); }
  | ( IDENTIFIER )=> IDENTIFIER
  | ( IMPLICITSELF )=> IMPLICITSELF { if (BACKTRACKING == 0) vqa::addSelfReceiver(ctx, $receivers); }
  | e=expression { if (BACKTRACKING == 0) vqa::addReceiver(ctx, $e.v, $receivers); }
  ;

routinecall returns [vqa::EscapeExprResult v]
  : ^(call=METHOD_CALL r=skipactionname a=arglist)
    { if (BACKTRACKING == 0) vqa::namedCall(ctx, $call, false, $r.receivers, $a.values, $v); }
  ;

selfcall returns [vqa::EscapeExprResult v]
  : ^(call=SELF_CALL r=skipactionname a=arglist)
    { if (BACKTRACKING == 0) vqa::namedCall(ctx, $call, true, $r.receivers, $a.values, $v); }
  ;

othercall returns [vqa::EscapeExprResult v]
  : ^(call=OTHER_CALL r=skipactionname a=arglist)
    { if (BACKTRACKING == 0) vqa::namedCall(ctx, $call, false, $r.receivers, $a.values, $v); }
  ;

dynamiccall returns [vqa::EscapeExprResult v]
  : ^(call=DYNAMIC_CALL f=expression a=arglist)
    { if (BACKTRACKING == 0) vqa::dynamicCall(ctx, $call, $f.v, $a.values, $v); }
  ;

constructor returns [vqa::EscapeExprResult v]
  : ^(call=CONSTRUCTOR expression a=arglist)
    { if (BACKTRACKING == 0) vqa::constructorCall(ctx, $call, $a.values, $v); }
  ;

// --- statements ---

assignment
  : ^(a=ASSIGN lvaluetyped[vqa::lvalueTypeOf(RECOGNIZER, $a)] i=initializer)
    { if (BACKTRACKING == 0) vqa::assigned(ctx, $a, $i.v); }
  ;

lvalue
  : lvaluetyped[vqa::kPlainTarget]
  ;

// An assignment target: t is the LValueType (plain target, declaration's
// initial value, loop variable).
lvaluetyped[int t]
  : DOT? ^(d=DOT o=expression IDENTIFIER) { if (BACKTRACKING == 0) vqa::memberTarget(ctx, $d, $o.v); }
  | ^(b=LBRACKET c=expression k=expression) { if (BACKTRACKING == 0) vqa::entryTarget(ctx, $b, $c.v, $k.v); }
  | DOT? name=IDENTIFIER { if (BACKTRACKING == 0) vqa::nameTarget(ctx, $name, t); }
  ;

forSequence
scope { ANTLR3_INT32 loopLocal; }
@init { $forSequence::loopLocal = -1; }
  : ^(f='for' lvaluetyped[vqa::kLoopVariable] s=expression block
      { if (BACKTRACKING == 0) vqa::loopDone(ctx, $f, $s.v, $forSequence::loopLocal); }
    )
  ;

ifpresent
  : ^(p=IFPRESENT
      ( ^(IFPRESENT_INI e=expression IDENTIFIER) { if (BACKTRACKING == 0) vqa::ifpresentBinding(ctx, $p, $e.v); } )+
      ifpresentclause ifpresentelseclause?)
  ;

ifpresentclause
  : block
  ;

ifpresentelseclause
  : ^('else' block)
  ;

switchStatement
@declarations { vqa::ClauseUse use; }
  : ^('switch' ^(ini=IFPRESENT_INI e=expression IDENTIFIER)
      ( c=caseClause { if (BACKTRACKING == 0) use |= $c.use; } )*
      ( d=defaultClause { if (BACKTRACKING == 0) use |= $d.use; } )?
    )
    { if (BACKTRACKING == 0) vqa::switchDone(ctx, $ini, $e.v, use); }
  ;

caseClause returns [vqa::ClauseUse use]
  : ^(c='case' typedeclaration block) { if (BACKTRACKING == 0) $use = vqa::clauseUse(ctx, $c); }
  ;

defaultClause returns [vqa::ClauseUse use]
  : ^(d='default' block) { if (BACKTRACKING == 0) $use = vqa::clauseUse(ctx, $d); }
  ;

// Spawn arguments are mutated, not escaped; the target context's value is
// dropped.
spawn
  : ^(s='spawn' IDENTIFIER a=arglist ( 'to' t=expression )?)
    { if (BACKTRACKING == 0) vqa::spawned(ctx, $s, $a.values); }
  ;

return_
  : ^('return' e=expression) { if (BACKTRACKING == 0) vqa::returned(ctx, $e.v); }
  | 'return'
  ;

route
  : ^(r='route' e=expression) { if (BACKTRACKING == 0) vqa::cyclicSent(ctx, $r, $e.v, "as cyclical type is routed"); }
  ;

emit
  : ^(m='emit' e=expression ( 'to' t=expression )?)
    { if (BACKTRACKING == 0) vqa::cyclicSent(ctx, $m, $e.v, "as cyclical type is emitted"); }
  ;

// A plain name enqueued (or sent) to a target takes part in the
// coassignment optimisation and marks nothing; any other value of a type
// that may be cyclic is mutated.
enqueue
@declarations { bool toTarget = false; }
  : ^(q='enqueue' e=expression ( t=expression { toTarget = true; } )?)
    { if (BACKTRACKING == 0) vqa::enqueued(ctx, $q, $e.v, toTarget); }
  ;

sendto
  : ^(s='send' e=expression t=expression) { if (BACKTRACKING == 0) vqa::enqueued(ctx, $s, $e.v, true); }
  ;
