// Compound statements and declarations: `assignment`, `ifthen`,
// `elseclause`, `ifpresent`, `ifpresentelseclause`, `switchStatement`,
// `caseClause`, `defaultClause`, `tryCatchBlock`, `tryblock`,
// `catchclause`, `throwStatement`, `whiledo`, `forSequence`, `spawn`,
// `emit`, `route`, `enqueue`, `sendto`, `return_`, `exprstatement`,
// `constantDefinition`, `variableDeclaration`. Owner: compound statements.
//
// Built: plain assignments to locals, monitor variables and fields (the
// lvalue's prefix code, the value's code, the store code), `return_`,
// `exprstatement`, and the declarations (no code). The other rules walk
// their subtree and raise cg::unsupported naming the construct.
//
// Every statement rule returns its byte code: returns [cg::Code code].

// Scope `assignment`: whether a listener on the right has claimed the
// target, and the target's local slot (-1 unless a plain local).
assignment returns [cg::Code code]
scope {
  bool targetTaken;
  ANTLR3_INT32 targetLocal;
}
@init {
  $assignment::targetTaken = false;
  $assignment::targetLocal = -1;
}
  : ^(( ASSIGN | ASSIGNINIT ) t=lvalue { $assignment::targetLocal = $t.localIndex; } v=expression)
    {
      $code = std::move($t.prefix);
      $code.append($v.value.code);
      $code.append($t.store);
      $t.storer.store(cgSite(ctx), cgMeta(ctx, $v.first)->result.type, $v.value.native);
    }
  ;

ifthen returns [cg::Code code]
  : n='if' { cgSkipChildren(ctx) }? { cg::unsupported($n, "if statements"); }
  ;

ifpresent returns [cg::Code code]
  : n=IFPRESENT { cgSkipChildren(ctx) }? { cg::unsupported($n, "ifpresent statements"); }
  ;

switchStatement returns [cg::Code code]
  : n='switch' { cgSkipChildren(ctx) }? { cg::unsupported($n, "switch statements"); }
  ;

tryCatchBlock returns [cg::Code code]
  : n=TRY { cgSkipChildren(ctx) }? { cg::unsupported($n, "try statements"); }
  ;

throwStatement returns [cg::Code code]
  : n='throw' { cgSkipChildren(ctx) }? { cg::unsupported($n, "throw statements"); }
  ;

whiledo returns [cg::Code code]
  : n='while' { cgSkipChildren(ctx) }? { cg::unsupported($n, "while loops"); }
  ;

forSequence returns [cg::Code code]
  : n='for' { cgSkipChildren(ctx) }? { cg::unsupported($n, "for loops"); }
  ;

spawn returns [cg::Code code]
  : n='spawn' { cgSkipChildren(ctx) }? { cg::unsupported($n, "spawn statements"); }
  ;

emit returns [cg::Code code]
  : n='emit' { cgSkipChildren(ctx) }? { cg::unsupported($n, "emit statements"); }
  ;

route returns [cg::Code code]
  : n='route' { cgSkipChildren(ctx) }? { cg::unsupported($n, "route statements"); }
  ;

enqueue returns [cg::Code code]
  : n='enqueue' { cgSkipChildren(ctx) }? { cg::unsupported($n, "enqueue statements"); }
  ;

sendto returns [cg::Code code]
  : n='send' { cgSkipChildren(ctx) }? { cg::unsupported($n, "send statements"); }
  ;

// With a value: its code, RETURN; without: RETURNVOID.
return_ returns [cg::Code code]
  : ^(r='return' e=expression)
    {
      $code = std::move($e.value.code);
      cg::emitOp($code, vqz::OP_RETURN, cg::lineOf($r));
      CgSite site = cgSite(ctx);
      site.builder->actionReturn(site.first(), $e.value.native);
    }
  | r='return'
    {
      cg::emitOp($code, vqz::OP_RETURNVOID, cg::lineOf($r));
      CgSite site = cgSite(ctx);
      site.builder->actionReturnVoid(site.first());
    }
  ;

// The expression's code unchanged (listeners are expressions too).
exprstatement returns [cg::Code code]
  : e=expression { $code = std::move($e.value.code); }
  ;

// The checker entered the value in the constant table: no code.
constantDefinition
scope { void* marker; }
  : ^('constant' primitivetypeliteral IDENTIFIER constantExpression)
  ;

// Naming variables makes no code.
variableDeclaration returns [cg::Code code]
  : ^(VARIABLEDECL typedeclaration IDENTIFIER+)
  ;
