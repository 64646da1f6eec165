// Local tracking: which local slots the code of each nested action (a
// listener's action, a stream listener's action, each clause of a stream
// query) reads. The build puts the common analysis grammar after this file
// (README.md); the rules here override its on, rvalue, streamListener,
// streamQuery and streamQueryInputParams and add actionNested. The only
// output is the usedLocals set stored on every nested action.
tree grammar LocalTracking;

options {
  language = C;
  tokenVocab = EngineProgramVocab;
  ASTLabelType = pANTLR3_BASE_TREE;
}

@includes {
#include "compiler/analysis/AnalysisPrelude.h"
}

// A listener: its event expression is walked outside its action, so the
// locals the templates read mark only the enclosing nested actions.
on
@declarations { pANTLR3_BASE_TREE root = NULL; }
@init { root = LT(1); }
  : ^(( OLD_STYLE_ON | 'on' ) topLevelEventExpression
      ( ^(LISTENER_ACTION actionNested[vqa::nestedActionOf(RECOGNIZER, root)])
      | ACTION_ID
      ))
  ;

// A plain name read marks its slot in every live nested action that has
// that many slots; member, closure and index reads only walk their parts.
rvalue
  : ^(DOT expression IDENTIFIER)
  | ^(CLOSUREDOT expression IDENTIFIER)
  | ^(LBRACKET expression expression)
  | DOT? name=IDENTIFIER { if (BACKTRACKING == 0) vqa::markRead(ctx, $name); }
  ;

streamListener
  : ^(STREAM_LISTENER expression ( COLON | 'as' ) IDENTIFIER
      ^(l=LISTENER_ACTION actionNested[vqa::nestedActionOf(RECOGNIZER, $l)]))
  ;

// The inputs are walked outside every clause; each clause is a nested
// action of its own.
streamQuery
  : ^(STREAM_QUERY ( ^(QUERY_INPUT IDENTIFIER expression) )+ ( ^(QUERY_INPUT_PARAMS streamQueryInputParams) )+
      ( ^(w='where' actionNested[vqa::nestedActionOf(RECOGNIZER, $w)]) )?
      ( ^(g=GROUP_BY actionNested[vqa::nestedActionOf(RECOGNIZER, $g)]) )?
      RSTREAM?
      ( ^(h=HAVING actionNested[vqa::nestedActionOf(RECOGNIZER, $h)]) )?
      ( ^(s=SELECT actionNested[vqa::nestedActionOf(RECOGNIZER, $s)])
      | ^(a=AGGREGATESELECT actionNested[vqa::nestedActionOf(RECOGNIZER, $a)])
      ))
  ;

streamQueryInputParams
  : ( NO_WINDOW
    | UNBOUNDED_WINDOW
    | ^(BOUNDED_WINDOW
        ( ^(p=PARTITION_BY actionNested[vqa::nestedActionOf(RECOGNIZER, $p)]) )?
        ( ^(r=RETAIN actionNested[vqa::nestedActionOf(RECOGNIZER, $r)])
          ( ^(e=EVERY actionNested[vqa::nestedActionOf(RECOGNIZER, $e)]) )?
        | ^(w=WITHIN actionNested[vqa::nestedActionOf(RECOGNIZER, $w)])
          ( ^(e2=EVERY actionNested[vqa::nestedActionOf(RECOGNIZER, $e2)]) )?
          ( ^(r2=RETAIN actionNested[vqa::nestedActionOf(RECOGNIZER, $r2)]) )?
        )
        ( ^(u=WITH_UNIQUE actionNested[vqa::nestedActionOf(RECOGNIZER, $u)]) )?)
    )
    ( ^(j=EQUIJOINKEY actionNested[vqa::nestedActionOf(RECOGNIZER, $j)]) )?
  ;

// One nested action's body: the slots it reads, stored on the action when
// the body matched without a recognition error outside every trial. A
// non-static action always reads its receiver (slot 0).
actionNested[vqz::ZavuvivivuAction* nested]
scope { vqz::ZavuvivivuAction* nestedAction; vqtl::BitSet* used; }
@declarations {
  vqtl::BitSet used;
  vqa::ErrorWatch watch(RECOGNIZER);
}
@init {
  $actionNested::nestedAction = nested;
  $actionNested::used = &used;
  if (BACKTRACKING == 0) vqa::beginUsedLocals(nested, used);
}
@after { if (BACKTRACKING == 0 && watch.clean()) vqa::storeUsedLocals(nested, used); }
  : block
  | expression+
  ;
