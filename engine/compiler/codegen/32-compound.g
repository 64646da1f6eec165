// Compound statements and declarations: `assignment`, `ifthen`,
// `elseclause`, `ifpresent`, `ifpresentelseclause`, `switchStatement`,
// `caseClause`, `defaultClause`, `tryCatchBlock`, `tryblock`,
// `catchclause`, `throwStatement`, `whiledo`, `forSequence`, `spawn`,
// `emit`, `route`, `enqueue`, `sendto`, `return_`, `exprstatement`,
// `constantDefinition`, `variableDeclaration`. Owner: compound statements.
//
// The byte-code layouts are CompoundCode.h's, the sending statements
// SendCode.h's; the rules make the native blocks beside them. Blocks are
// made detached and appended where code goes into them; a branch goes to
// its construct's "merge" block only when its block is not terminated, so a
// construct whose branches all end (return, die, throw) has none.
//
// Every statement rule returns its byte code: returns [cg::Code code].
// Rules called only from here: caseClause and defaultClause take the
// switched value and the switch's merge block (caseClause also returns the
// case's line), tryblock takes the exception edge its block compiles with.

// Scope `assignment`: whether a listener on the right has claimed the
// target, and the target's local slot (-1 unless a plain local). The value
// is converted to the target's type: wrapped for an optional of its type,
// boxed for `any`.
assignment returns [cg::Code code]
scope {
  bool targetTaken;
  ANTLR3_INT32 targetLocal;
}
@init {
  $assignment::targetTaken = false;
  $assignment::targetLocal = -1;
}
  : ^(n=( ASSIGN | ASSIGNINIT ) t=lvalue { $assignment::targetLocal = $t.localIndex; } v=expression)
    {
      CgSite site = cgSite(ctx);
      vqz::ZavuvivivuType* target = cgMeta(ctx, $n)->result.type;
      cg::coerceForStore(site, target, cgMeta(ctx, $v.first)->result.type, $v.value, cg::lineOf($n));
      $code = std::move($t.prefix);
      $code.append($v.value.code);
      $code.append($t.store);
      $t.storer.store(site, target, $v.value.native);
    }
  ;

// K, IFNOT over the then part, the then part (GOTO over the else part when
// that has code), the else part.
ifthen returns [cg::Code code]
@declarations {
  cg::MergeBlock<VQ_CG_BUILDER> merge;
  VQ_CG_BUILDER::BasicBlock elseBlock;
  cg::Code elseCode;
}
  : ^(n='if' c=expression
      {
        CgSite site = cgSite(ctx);
        VQ_CG_BUILDER::BasicBlock thenBlock = site.builder->makeBlock("then", site.native);
        elseBlock = site.builder->makeBlock("else", site.native);
        site.builder->CreateCondBr($c.value.native, thenBlock, elseBlock);
        cg::enterBlock(site, thenBlock);
      }
      t=block
      {
        CgSite site = cgSite(ctx);
        merge.close(site);
        cg::enterBlock(site, elseBlock);
      }
      ( e=elseclause { elseCode = std::move($e.code); } )?
    )
    {
      CgSite site = cgSite(ctx);
      merge.close(site);
      merge.enter(site);
      $code = std::move($c.value.code);
      cg::appendBranches($code, $t.code, elseCode, cg::lineOf($n), "Too much code in if clause");
    }
  ;

// An else block, or an else-if: a whole nested if inside the outer "else".
elseclause returns [cg::Code code]
  : ^('else' ( b=block { $code = std::move($b.code); } | i=ifthen { $code = std::move($i.code); } ))
  ;

// BCONSTTRUE, then per name the guarded evaluation into its local (a false
// running result skips the names after it), then IFNOT over the body as in
// an if. Natively the running result is a PHI per name joining the edge
// that skipped the evaluation and the block where the evaluation ended.
ifpresent returns [cg::Code code]
@declarations {
  cg::MergeBlock<VQ_CG_BUILDER> merge;
  CgNative running;
  VQ_CG_BUILDER::BasicBlock skipped;
  VQ_CG_BUILDER::BasicBlock joined;
  VQ_CG_BUILDER::BasicBlock elseBlock;
  cg::Code elseCode;
}
  : ^(n=IFPRESENT
      {
        CgSite site = cgSite(ctx);
        running = site.builder->getBool(true);
        cg::emitOp($code, vqz::OP_BCONSTTRUE, cg::lineOf($n));
      }
      ( ^(ini=IFPRESENT_INI
          {
            CgSite site = cgSite(ctx);
            VQ_CG_BUILDER::BasicBlock rhs = site.builder->makeBlock("ifPresentRhs", site.native);
            joined = site.builder->makeBlock("ifpresentExpressionMerge", site.native);
            site.builder->CreateCondBr(running, rhs, joined);
            skipped = site.builder->GetInsertBlock();
            cg::enterBlock(site, rhs);
          }
          x=expression IDENTIFIER)
        {
          CgSite site = cgSite(ctx);
          vqz::ASTNode* a = cgMeta(ctx, $ini);
          cg::appendIfpresentName($code, $x.value.code, a->index, cg::lineOf($n));
          const CgNative present = site.builder->checkEmpty($x.value.native);
          const CgNative unpacked = site.builder->unpackValue(a->result.type, $x.value.native);
          CgStorer(CgStorer::localVariable, NULL, CgNative(), a->index).store(site, a->result.type, unpacked);
          const VQ_CG_BUILDER::BasicBlock evaluated = site.builder->GetInsertBlock();
          site.builder->CreateBr(joined);
          cg::enterBlock(site, joined);
          const CgNative joinedResult = site.builder->CreateBoolPHI(2, "ifpresentboolresult");
          site.builder->addIncoming(joinedResult, running, skipped);
          site.builder->addIncoming(joinedResult, present, evaluated);
          running = joinedResult;
        }
      )+
      {
        CgSite site = cgSite(ctx);
        VQ_CG_BUILDER::BasicBlock body = site.builder->makeBlock("ifpresentbody", site.native);
        elseBlock = site.builder->makeBlock("else", site.native);
        site.builder->CreateCondBr(running, body, elseBlock);
        cg::enterBlock(site, body);
      }
      b=block
      {
        CgSite site = cgSite(ctx);
        merge.close(site);
        cg::enterBlock(site, elseBlock);
      }
      ( e=ifpresentelseclause { elseCode = std::move($e.code); } )?
    )
    {
      CgSite site = cgSite(ctx);
      merge.close(site);
      merge.enter(site);
      cg::appendBranches($code, $b.code, elseCode, cg::lineOf($n), "Too much code in ifpresent clause");
    }
  ;

ifpresentelseclause returns [cg::Code code]
  : ^('else' b=block) { $code = std::move($b.code); }
  ;

// The value stays on the stack while the cases test its type in order; the
// first that fits takes it. Without a default an unmatched value raises.
switchStatement returns [cg::Code code]
@declarations {
  cg::MergeBlock<VQ_CG_BUILDER> merge;
  cg::SwitchLayout layout;
  cg::Code defaultCode;
  bool hasDefault = false;
}
  : ^(n='switch' ^(IFPRESENT_INI x=expression IDENTIFIER)
      { layout.start($x.value.code, cg::lineOf($n)); }
      ( c=caseClause[$x.value.native, &merge] { layout.addCase($c.code, $c.line); } )*
      ( d=defaultClause[$x.value.native, &merge] { defaultCode = std::move($d.code); hasDefault = true; } )?
    )
    {
      CgSite site = cgSite(ctx);
      if (!hasDefault) {
        site.builder->unmatchedSwitchAny(site.first(), $x.value.native, site.action, cg::lineOf($n),
                                         site.exceptionBlock, site.exceptionValue);
      }
      $code = layout.finish(hasDefault ? &defaultCode : NULL);
      merge.enter(site);
    }
  ;

// One type test: the value, unboxed for a primitive case type, goes into
// the case's local.
caseClause[CgNative value, cg::MergeBlock<VQ_CG_BUILDER>* exit] returns [cg::Code code, int line]
@declarations { VQ_CG_BUILDER::BasicBlock next; }
@init { $line = -1; }
  : ^(n='case' typedeclaration
      {
        CgSite site = cgSite(ctx);
        vqz::ASTNode* a = cgMeta(ctx, $n);
        vqz::ZavuvivivuType* type = a->result.type;
        const CgNative matched = site.builder->isType(type, value);
        VQ_CG_BUILDER::BasicBlock body = site.builder->makeBlock("case", site.native);
        next = site.builder->makeBlock("elseBB", site.native);
        site.builder->CreateCondBr(matched, body, next);
        cg::enterBlock(site, body);
        CgNative held = value;
        if (cg::unboxes(type)) held = site.builder->eventLoad(cg::boxedTypeOf(type), value, 0);
        CgStorer(CgStorer::localVariable, NULL, CgNative(), a->index).store(site, type, held);
      }
      b=block)
    {
      CgSite site = cgSite(ctx);
      vqz::ASTNode* a = cgMeta(ctx, $n);
      $line = cg::lineOf($n);
      $code = cg::switchCase($b.code, site.owner->addPeerType(a->result.type), cg::unboxes(a->result.type), a->index,
                             $line);
      exit->close(site);
      cg::enterBlock(site, next);
    }
  ;

// The value, as an any, goes into the default's local.
defaultClause[CgNative value, cg::MergeBlock<VQ_CG_BUILDER>* exit] returns [cg::Code code]
  : ^(n='default'
      {
        CgSite site = cgSite(ctx);
        CgStorer(CgStorer::localVariable, NULL, CgNative(), cgMeta(ctx, $n)->index)
            .store(site, vqz::ZavuvivivuType::anyType, value);
      }
      b=block)
    {
      CgSite site = cgSite(ctx);
      $code = cg::switchDefault($b.code, cgMeta(ctx, $n)->index, cg::lineOf($n));
      exit->close(site);
    }
  ;

// TRY, the protected block (its native exceptions go to "catch"), CATCH,
// the handler, which is compiled under the enclosing try.
tryCatchBlock returns [cg::Code code]
@declarations {
  cg::MergeBlock<VQ_CG_BUILDER> merge;
  VQ_CG_BUILDER::BasicBlock tryBlock;
  VQ_CG_BUILDER::BasicBlock catchBlock;
  CgNative storage;
}
@init {
  if (BACKTRACKING == 0) {
    CgSite site = cgSite(ctx);
    catchBlock = site.builder->makeBlock("catch", site.native);
    tryBlock = site.builder->makeBlock("try", site.native);
  }
}
  : ^(n=TRY
      {
        CgSite site = cgSite(ctx);
        storage = site.builder->localStorage(site.native, static_cast<unsigned>(cgMeta(ctx, $n)->index2));
        site.builder->CreateCondBr(site.builder->getBool(true), tryBlock, catchBlock);
        cg::enterBlock(site, tryBlock);
      }
      p=tryblock[catchBlock, storage]
      {
        CgSite site = cgSite(ctx);
        merge.close(site);
        cg::enterBlock(site, catchBlock);
      }
      h=catchclause
    )
    {
      CgSite site = cgSite(ctx);
      merge.close(site);
      merge.enter(site);
      vqz::ASTNode* a = cgMeta(ctx, $n);
      $code = cg::tryCatch($p.code, $h.code, static_cast<int>(a->index), a->index2, cg::lineOf($n));
    }
  ;

// The protected block, with its exception edge, counted as open in the
// innermost loop (a break or continue there closes it).
tryblock[VQ_CG_BUILDER::BasicBlock exceptionBlock, CgNative exceptionValue] returns [cg::Code code]
scope TryBlockScope;
@declarations { cg::OpenTry open(SCOPE_TOP(LoopScope) != NULL ? &SCOPE_TOP(LoopScope)->openTries : NULL); }
@init {
  $TryBlockScope::exceptionBlock = exceptionBlock;
  $TryBlockScope::exceptionValue = exceptionValue;
}
  : b=block { $code = std::move($b.code); }
  ;

// The variable receives the exception through TRY's catch local.
catchclause returns [cg::Code code]
  : ^(CATCH ^(IDENTIFIER typedeclaration) b=block) { $code = std::move($b.code); }
  ;

throwStatement returns [cg::Code code]
  : ^(n='throw' x=expression)
    {
      CgSite site = cgSite(ctx);
      const int line = cg::lineOf($n);
      $code = std::move($x.value.code);
      cg::emitOp($code, vqz::OP_THROW, line);
      site.builder->throwValue(site.first(), $x.value.native, site.action, line, site.exceptionBlock,
                               site.exceptionValue);
    }
  ;

// GOTO to the condition, body, condition, IF back to the body.
whiledo returns [cg::Code code]
scope LoopScope;
@declarations { VQ_CG_BUILDER::BasicBlock body; }
@init {
  $LoopScope::continueBlock = VQ_CG_BUILDER::BasicBlock();
  $LoopScope::breakBlock = VQ_CG_BUILDER::BasicBlock();
  $LoopScope::openTries = 0;
  if (BACKTRACKING == 0) {
    CgSite site = cgSite(ctx);
    $LoopScope::continueBlock = site.builder->createBlock("whileexpression", site.native);
    body = site.builder->makeBlock("whilebody", site.native);
    $LoopScope::breakBlock = site.builder->makeBlock("endwhile", site.native);
    site.builder->CreateBr($LoopScope::continueBlock);
    site.builder->SetInsertPoint($LoopScope::continueBlock);
  }
}
  : ^(n='while' k=expression
      {
        CgSite site = cgSite(ctx);
        site.builder->CreateCondBr($k.value.native, body, $LoopScope::breakBlock);
        cg::enterBlock(site, body);
      }
      b=block)
    {
      CgSite site = cgSite(ctx);
      if (!site.builder->isInsertBlockTerminated()) site.builder->CreateBr($LoopScope::continueBlock);
      cg::enterBlock(site, $LoopScope::breakBlock);
      $code = cg::whileLoop($k.value.code, $b.code, cg::lineOf($n));
    }
  ;

// The sequence is evaluated once into its hidden local; the counter runs
// from -1 and FORINC tests it against the sequence's size each time, so a
// shrinking sequence ends the loop early.
forSequence returns [cg::Code code]
scope LoopScope;
@declarations { VQ_CG_BUILDER::BasicBlock body; }
@init {
  $LoopScope::continueBlock = VQ_CG_BUILDER::BasicBlock();
  $LoopScope::breakBlock = VQ_CG_BUILDER::BasicBlock();
  $LoopScope::openTries = 0;
  if (BACKTRACKING == 0) {
    CgSite site = cgSite(ctx);
    $LoopScope::continueBlock = site.builder->createBlock("increment", site.native);
    body = site.builder->makeBlock("body", site.native);
    $LoopScope::breakBlock = site.builder->makeBlock("endfor", site.native);
  }
}
  : ^(n='for' v=lvalue s=expression
      {
        CgSite site = cgSite(ctx);
        VQ_CG_BUILDER& builder = *site.builder;
        const unsigned counter = cgMeta(ctx, $n)->forIterationIndex;
        const int line = cg::lineOf($n);
        auto* sequenceType = dynamic_cast<vqz::ZavuvivivuSequenceType*>(cgMeta(ctx, $s.first)->result.type);
        builder.storeLocal(site.native, counter, builder.getInt64(-1));
        builder.CreateBr($LoopScope::continueBlock);
        builder.SetInsertPoint($LoopScope::continueBlock);
        const CgNative next = builder.CreateAdd(builder.loadLocal(site.native, counter), builder.getInt64(1));
        builder.storeLocal(site.native, counter, next);
        builder.CreateCondBr(builder.sequenceValidIndex($s.value.native, next), body, $LoopScope::breakBlock);
        cg::enterBlock(site, body);
        const CgNative element = builder.sequenceLoad(sequenceType, $s.value.native, next, site.first(), site.action,
                                                      line, site.exceptionBlock, site.exceptionValue);
        $v.storer.store(site, sequenceType != NULL ? sequenceType->getElementType() : NULL, element);
      }
      b=block)
    {
      CgSite site = cgSite(ctx);
      vqz::ASTNode* a = cgMeta(ctx, $n);
      if (!site.builder->isInsertBlockTerminated()) site.builder->CreateBr($LoopScope::continueBlock);
      cg::enterBlock(site, $LoopScope::breakBlock);
      $code = cg::forLoop($s.value.code, $v.prefix, $v.store, $b.code, a->forIterationIndex, a->forSequenceIndex,
                          cg::lineOf($n));
    }
  ;

// The arguments converted to the action's parameter types, the target
// context when there is one, SELFSPAWN or SELFSPAWNTO.
spawn returns [cg::Code code]
@declarations {
  CgValue target;
  bool hasTarget = false;
}
  : ^(n='spawn' name=IDENTIFIER a=arglist[BACKTRACKING == 0 ? &cgMeta(ctx, $n)->types : NULL]
      ( 'to' c=expression { target = std::move($c.value); hasTarget = true; } )?
    )
    { $code = cg::spawnStatement(cgSite(ctx), $name, $a.code, $a.values, hasTarget ? &target : NULL); }
  ;

emit returns [cg::Code code]
@declarations {
  CgValue channel;
  bool hasChannel = false;
}
  : ^(n='emit' v=expression ( 'to' c=expression { channel = std::move($c.value); hasChannel = true; } )?)
    {
      $code = cg::emitStatement(cgSite(ctx), cgMeta(ctx, $n), cg::lineOf($n), $v.value, hasChannel ? &channel : NULL);
    }
  ;

route returns [cg::Code code]
  : ^(n='route' v=expression) { $code = cg::routeStatement(cgSite(ctx), cg::lineOf($n), $v.value); }
  ;

// With one value: to the engine's input queue as a string. With a target:
// the older form of a send to contexts.
enqueue returns [cg::Code code]
@declarations {
  CgValue target;
  pANTLR3_BASE_TREE targetFirst = NULL;
}
  : ^(n='enqueue' v=expression ( t=expression { target = std::move($t.value); targetFirst = $t.first; } )?)
    {
      CgSite site = cgSite(ctx);
      vqz::ASTNode* a = cgMeta(ctx, $n);
      const int line = cg::lineOf($n);
      if (targetFirst != NULL) {
        $code = cg::sendStatement(site, line, true, a->transient, $v.value, target, cgMeta(ctx, targetFirst)->result.type);
      } else {
        $code = cg::enqueueStatement(site, a, line, cgMeta(ctx, $v.first)->index2, $v.value);
      }
    }
  ;

sendto returns [cg::Code code]
  : ^(n='send' v=expression t=expression)
    {
      $code = cg::sendStatement(cgSite(ctx), cg::lineOf($n), false, cgMeta(ctx, $n)->transient, $v.value, $t.value,
                                cgMeta(ctx, $t.first)->result.type);
    }
  ;

// With a value: its code (boxed when the action returns `any`), RETURN;
// without: RETURNVOID.
return_ returns [cg::Code code]
  : ^(r='return' e=expression)
    {
      CgSite site = cgSite(ctx);
      const vqz::ZavuvivivuDynamicCallableType* signature = site.action != NULL ? site.action->getCallableType() : NULL;
      cg::boxInto(site, signature != NULL ? signature->getReturnType() : NULL, cgMeta(ctx, $e.first)->result.type,
                  $e.value, cg::lineOf($r));
      $code = std::move($e.value.code);
      cg::emitOp($code, vqz::OP_RETURN, cg::lineOf($r));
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
