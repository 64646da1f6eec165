// Statements: the dispatch of one statement by its node, blocks, and the
// simple statements `print`, `log`, `die`, `break_` and `continue_`
// (StatementCode.h). Owner: statements. The compound statements' rules
// are in 32-compound.g.
//
// Every statement rule returns its byte code: returns [cg::Code code].

// One statement; counts one level of statement nesting.
statement returns [cg::Code code]
@declarations { cg::NestingGuard nesting(cgStatementDepth(ctx), LT(1), "statements"); }
  : b=block { $code = std::move($b.code); }
  | v=variableDeclaration { $code = std::move($v.code); }
  | a=assignment { $code = std::move($a.code); }
  | i=ifthen { $code = std::move($i.code); }
  | p=ifpresent { $code = std::move($p.code); }
  | s=switchStatement { $code = std::move($s.code); }
  | t=tryCatchBlock { $code = std::move($t.code); }
  | th=throwStatement { $code = std::move($th.code); }
  | w=whiledo { $code = std::move($w.code); }
  | f=forSequence { $code = std::move($f.code); }
  | sp=spawn { $code = std::move($sp.code); }
  | em=emit { $code = std::move($em.code); }
  | r=route { $code = std::move($r.code); }
  | q=enqueue { $code = std::move($q.code); }
  | se=sendto { $code = std::move($se.code); }
  | ret=return_ { $code = std::move($ret.code); }
  | pr=print { $code = std::move($pr.code); }
  | l=log { $code = std::move($l.code); }
  | d=die { $code = std::move($d.code); }
  | br=break_ { $code = std::move($br.code); }
  | c=continue_ { $code = std::move($c.code); }
  | x=exprstatement { $code = std::move($x.code); }
  ;

// The statements' code in source order, nothing between them.
block returns [cg::Code code]
  : ^(BLOCK ( s=statement { if (BACKTRACKING == 0) $code.append($s.code); } )*)
  ;

print returns [cg::Code code]
  : ^(p='print' e=expression)
    {
      CgSite site = cgSite(ctx);
      $code = cg::printStatement(site, $e.value, cg::lineOf($p));
    }
  ;

// 'log' logs unconditionally; LOGIF (what the checker makes of a log whose
// message costs something) evaluates its message only when the level is
// on: its native blocks are opened before the message is walked.
log returns [cg::Code code]
@declarations {
  cg::GuardedLog<VQ_CG_BUILDER> guard;
  pANTLR3_BASE_TREE level = NULL;
}
  : ^(l='log' e=expression ( n=IDENTIFIER { level = $n; } )?)
    {
      CgSite site = cgSite(ctx);
      $code = cg::logStatement(site, $e.value, cg::logLevel(level), cg::lineOf($l), NULL);
    }
  | ^(g=LOGIF { if (BACKTRACKING == 0) guard.open(cgSite(ctx)); } e=expression ( n=IDENTIFIER { level = $n; } )?)
    {
      CgSite site = cgSite(ctx);
      $code = cg::logStatement(site, $e.value, cg::logLevel(level), cg::lineOf($g), &guard);
    }
  ;

die returns [cg::Code code]
  : d='die' { $code = cg::dieStatement(cgSite(ctx), cg::lineOf($d)); }
  ;

break_ returns [cg::Code code]
  : b='break'
    {
      const VQ_CG_BUILDER::BasicBlock* target = SCOPE_TOP(LoopScope) != NULL ? &SCOPE_TOP(LoopScope)->breakBlock : NULL;
      $code = cg::loopJump(cgSite(ctx), target, true, cg::lineOf($b));
    }
  ;

continue_ returns [cg::Code code]
  : c='continue'
    {
      const VQ_CG_BUILDER::BasicBlock* target = SCOPE_TOP(LoopScope) != NULL ? &SCOPE_TOP(LoopScope)->continueBlock : NULL;
      $code = cg::loopJump(cgSite(ctx), target, false, cg::lineOf($c));
    }
  ;
