// Listeners and event expressions: `on` (a listener as a statement or a
// value), `topLevelEventExpression`, `onAllOptimisation`,
// `onAllWaitOptimisation`, `eventExpression`, the timers (`timer`,
// `within`, `waitTimer`, and `at` with its field and element rules),
// `unmatched`, `completed`, `eventTemplateCoassign`, `eventTemplate`,
// `eventFieldExpression`, `range`, `lrange`, `rrange`, `listenerAction`.
// Owner: listeners. The C++ is in EventExpressionBuild.h,
// EventTemplateLayout.h and TimePatternCode.h.
//
// While an event expression is compiled the EventExpressionScope's state0
// points at the CgEventExpression on the frame of the rule that pushed it
// (`on` here, `eventExprToStream` in 80-streams.g) and info at its
// EventExpressionInfo. The event-expression rules return the node they
// built (null while backtracking); the caller owns it.
//
// What other fragments call (keep these signatures):
//   on returns [CgValue value]
//   topLevelEventExpression returns [vqz::EventExpressionNode* node]
//     completes the pattern action and the info's root.
//   listenerAction returns [vqz::ZavuvivivuAction* action]
//     a listener's block compiled into the action the checker made for it.

// A listener: the captured values, then ON, or NAMEDON / LNAMEDON when it
// is the first listener on the right of an assignment (its value is the
// listener).
on returns [CgValue value]
scope EventExpressionScope;
@declarations {
  CgEventExpression build;
  cg::ListenerForm form = cg::ListenerForm::kAnonymous;
  ANTLR3_INT32 localSlot = -1;
  vqz::ZavuvivivuAction* body = NULL;
  pANTLR3_BASE_TREE root = LT(1);
}
@init {
  $EventExpressionScope::state0 = &build;
  $EventExpressionScope::state1 = NULL;
  $EventExpressionScope::state2 = NULL;
  $EventExpressionScope::state3 = NULL;
  $EventExpressionScope::state4 = NULL;
  $EventExpressionScope::state5 = NULL;
  $EventExpressionScope::state6 = NULL;
  $EventExpressionScope::state7 = NULL;
  $EventExpressionScope::info = &build.info;
  build.info.line = static_cast<uint32_t>(cg::lineOf(root));
  if (BACKTRACKING == 0 && SCOPE_TOP(assignment) != NULL && !SCOPE_TOP(assignment)->targetTaken) {
    SCOPE_TOP(assignment)->targetTaken = true;
    localSlot = SCOPE_TOP(assignment)->targetLocal;
    form = localSlot == -1 ? cg::ListenerForm::kNamed : cg::ListenerForm::kLocalNamed;
  }
}
  : ^(( 'on' | OLD_STYLE_ON ) topLevelEventExpression
      ( id=ACTION_ID { body = cg::namedListenerAction($TopLevelScope::currentObject, $id); }
      | a=listenerAction { body = $a.action; }
      )
    )
    {
      build.info.target.action = body;
      CgSite site = cgSite(ctx);
      const int line = cg::lineOf(root);
      const unsigned index = build.registerOn(site, genAnonymousName(ctx), line);
      $value = build.listenerStatement(site, index, form, localSlot, line);
    }
  ;

// The root of an event expression: a top-level `all` over one template or
// one wait repeats that leaf instead of wrapping it in an AllNode. Then the
// pattern action (annotated on the first node) gets the descriptor bytes.
topLevelEventExpression returns [vqz::EventExpressionNode* node]
@declarations { pANTLR3_BASE_TREE first = LT(1); }
@init { $node = NULL; }
  : ( ( ^('all' eventTemplateCoassign) ) => a=onAllOptimisation { $node = $a.node; }
    | ( ^('all' waitTimer) ) => w=onAllWaitOptimisation { $node = $w.node; }
    | e=eventExpression { $node = $e.node; }
    )
    {
      auto* pattern = static_cast<vqz::ZavuvivivuAction*>(cgMeta(ctx, first)->object2);
      static_cast<CgEventExpression*>($EventExpressionScope::state0)->finishPattern($node, pattern);
    }
  ;

onAllOptimisation returns [vqz::EventExpressionNode* node]
@init { $node = NULL; }
  : ^('all' t=eventTemplateCoassign) { $node = cg::makeRepeatingLeaf($t.node); }
  ;

onAllWaitOptimisation returns [vqz::EventExpressionNode* node]
@init { $node = NULL; }
  : ^('all' w=waitTimer) { $node = cg::makeRepeatingWait($w.node); }
  ;

eventExpression returns [vqz::EventExpressionNode* node]
@init { $node = NULL; }
  : t=eventTemplateCoassign { $node = $t.node; }
  | ^(FOLLOWBY a=eventExpression b=eventExpression) { $node = cg::makeOperator(cg::OperatorKind::kFollowby, $a.node, $b.node); }
  | ^('or' a=eventExpression b=eventExpression) { $node = cg::makeOperator(cg::OperatorKind::kOr, $a.node, $b.node); }
  | ^('xor' a=eventExpression b=eventExpression) { $node = cg::makeOperator(cg::OperatorKind::kXor, $a.node, $b.node); }
  | ^('and' a=eventExpression b=eventExpression) { $node = cg::makeOperator(cg::OperatorKind::kAnd, $a.node, $b.node); }
  | ^('all' a=eventExpression) { $node = cg::makeOperator(cg::OperatorKind::kAll, $a.node, NULL); }
  | ^('not' a=eventExpression) { $node = cg::makeOperator(cg::OperatorKind::kNot, $a.node, NULL); }
  | ti=timer { $node = $ti.node; }
  | u=unmatched { $node = $u.node; }
  | c=completed { $node = $c.node; }
  ;

// --- timers ---

timer returns [vqz::EventExpressionNode* node]
@init { $node = NULL; }
  : a=at { $node = $a.node; }
  | w=within { $node = $w.node; }
  | t=waitTimer { $node = $t.node; }
  ;

// The child's timers take their slots (and push their durations) first.
within returns [vqz::EventExpressionNode* node]
@init { $node = NULL; }
  : ^('within' c=eventExpression d=expression)
    {
      const unsigned slot = static_cast<CgEventExpression*>($EventExpressionScope::state0)->captureDuration($d.value);
      $node = cg::makeWithin(slot, $c.node);
    }
  ;

waitTimer returns [vqz::EventExpressionNode* node]
@init { $node = NULL; }
  : ^('wait' d=expression)
    { $node = cg::makeWait(static_cast<CgEventExpression*>($EventExpressionScope::state0)->captureDuration($d.value)); }
  ;

// Minutes, hours, day of month, month, day of week and optionally seconds;
// the fields' descriptors in that order, the values as their elements are
// walked.
at returns [vqz::EventExpressionNode* node]
@declarations {
  cg::Code fields;
  bool seconds = false;
  pANTLR3_BASE_TREE root = LT(1);
}
@init { $node = NULL; }
  : ^('at' f1=atField { fields.append($f1.kinds); } f2=atField { fields.append($f2.kinds); }
      f3=atField { fields.append($f3.kinds); } f4=atField { fields.append($f4.kinds); }
      f5=atField { fields.append($f5.kinds); } ( f6=atField { fields.append($f6.kinds); seconds = true; } )?
    )
    {
      CgEventExpression& build = *static_cast<CgEventExpression*>($EventExpressionScope::state0);
      build.patternDescriptors.append(fields);
      if (!seconds) cg::addDefaultSeconds(build, cgSite(ctx), cg::lineOf(root));
      $node = cg::makeAt(build.info.timePatternCount++);
    }
  ;

// The field's count byte, then one kind byte per element.
atField returns [cg::Code kinds]
@declarations { pANTLR3_BASE_TREE root = LT(1); }
  : ^(AT_FIELD
      ( e=atExpr { $kinds.addToEnd($e.kind); }
      | d=atDivisor { $kinds.addToEnd($d.kind); }
      | r=atRange { $kinds.addToEnd($r.kind); }
      | w=atWildcard { $kinds.addToEnd($w.kind); }
      )+
    )
    {
      const uint32_t line = static_cast<CgEventExpression*>($EventExpressionScope::state0)->info.line;
      cg::prefixAtFieldCount($kinds, cg::lineOf(root), line);
    }
  ;

atExpr returns [vqz::BytecodeOpInfo kind]
  : ^(n=AT_EXPR e=expression)
    {
      CgEventExpression& build = *static_cast<CgEventExpression*>($EventExpressionScope::state0);
      vqz::ZavuvivivuType* type = cgMeta(ctx, $e.first)->result.type;
      $kind = vqz::BytecodeOpInfo::at(cg::atValueKind(type, cg::lineOf($n)), build.info.line);
      build.capturePatternValue(cgSite(ctx), type, $e.value);
    }
  ;

atDivisor returns [vqz::BytecodeOpInfo kind]
  : ^(AT_DIVISOR e=expression)
    {
      CgEventExpression& build = *static_cast<CgEventExpression*>($EventExpressionScope::state0);
      build.capturePatternValue(cgSite(ctx), vqz::ZavuvivivuType::integerType, $e.value);
      $kind = vqz::BytecodeOpInfo::at(cg::kAtDivisor, build.info.line);
    }
  ;

atRange returns [vqz::BytecodeOpInfo kind]
  : ^(AT_RANGE low=expression high=expression)
    {
      CgEventExpression& build = *static_cast<CgEventExpression*>($EventExpressionScope::state0);
      CgSite site = cgSite(ctx);
      build.capturePatternValue(site, vqz::ZavuvivivuType::integerType, $low.value);
      build.capturePatternValue(site, vqz::ZavuvivivuType::integerType, $high.value);
      $kind = vqz::BytecodeOpInfo::at(cg::kAtRange, build.info.line);
    }
  ;

atWildcard returns [vqz::BytecodeOpInfo kind]
  : AT_WILDCARD
    { $kind = vqz::BytecodeOpInfo::at(cg::kAtWildcard, static_cast<CgEventExpression*>($EventExpressionScope::state0)->info.line); }
  ;

// The leaf rules see these scopes and build the unmatched or completed
// form of the template's leaf.
unmatched returns [vqz::EventExpressionNode* node]
scope { bool marker; }
@init { $node = NULL; $unmatched::marker = true; }
  : ^('unmatched' t=eventTemplateCoassign) { $node = $t.node; }
  ;

completed returns [vqz::EventExpressionNode* node]
scope { bool marker; }
@init { $node = NULL; $completed::marker = true; }
  : ^('completed' t=eventTemplateCoassign) { $node = $t.node; }
  ;

// --- event templates ---

// A template and its leaf; a coassignment records its target under its
// number. Inside a stream's event expression a template without one still
// takes number 0 with no target.
eventTemplateCoassign returns [vqz::EventTemplateBaseNode* node]
@declarations { ANTLR3_INT32 coassignment = -1; }
@init { $node = NULL; }
  : ( t=eventTemplate
      {
        if (SCOPE_TOP(eventExprToStream) != NULL) {
          cg::addCoassignment(*static_cast<vqz::EventExpressionInfo*>($EventExpressionScope::info),
                              vqz::ActionTarget::kNoSlot, false, false);
          coassignment = 0;
        }
      }
    | ^(( COLON | 'as' ) t=eventTemplate id=IDENTIFIER)
      {
        vqz::ASTNode* target = cgMeta(ctx, $id);
        coassignment = target->index2;
        if (coassignment != -1) {
          const bool local = target->result.isLocal();
          cg::addCoassignment(*static_cast<vqz::EventExpressionInfo*>($EventExpressionScope::info),
                              static_cast<uint16_t>(target->index & 0xFFFF), local, target->transient && local);
        }
      }
    )
    {
      vqz::EventExpressionInfo& info = *static_cast<vqz::EventExpressionInfo*>($EventExpressionScope::info);
      if ($t.type == vqz::ZavuvivivuType::anyType && !$t.wildcard) info.hasAnyTemplate = true;
      const cg::LeafContext where = SCOPE_TOP(unmatched) != NULL   ? cg::LeafContext::kUnmatched
                                    : SCOPE_TOP(completed) != NULL ? cg::LeafContext::kCompleted
                                                                   : cg::LeafContext::kPlain;
      $node = cg::makeTemplateLeaf($TopLevelScope::currentObject, $t.type, $t.wildcard, where, $t.templateIndex,
                                   coassignment);
    }
  ;

// One template: its type joins the listener's template types; its
// constraints are laid out over the type's indexable fields.
eventTemplate returns [vqz::ZavuvivivuType* type, ANTLR3_INT32 templateIndex, bool wildcard]
@declarations { CgTemplateLayout layout; }
@init {
  $type = NULL;
  $templateIndex = 0;
  $wildcard = true;
}
  : ^(t=EVENTTEMPLATE
      { layout.begin(*static_cast<CgEventExpression*>($EventExpressionScope::state0), cgMeta(ctx, $t)->result.type); }
      typeidentifierOrAny
      ( f=eventFieldExpression
        {
          CgConstraint c;
          c.entry = $f.entry;
          c.code = std::move($f.code);
          c.values = std::move($f.values);
          c.wildcard = $f.wildcard;
          layout.constrain(cgMeta(ctx, $f.start)->index, c);
        }
      )*
    )
    {
      layout.finish(*static_cast<CgEventExpression*>($EventExpressionScope::state0));
      $type = layout.type;
      $templateIndex = layout.templateIndex;
      $wildcard = layout.wildcard;
    }
  ;

// One field constraint: its match kind, the code and native values of its
// value or values. Named and positional forms compile alike. range, lrange
// and rrange write the result through the rule scope.
eventFieldExpression returns [vqz::BytecodeOpInfo entry, cg::Code code, std::vector<CgNative> values, bool wildcard]
scope {
  cg::Code* codeOut;
  std::vector<CgNative>* valuesOut;
  vqz::BytecodeOpInfo* entryOut;
}
@declarations {
  // Writes the kind (at the listener's line); with a value, takes it over
  // as the constraint's one value. True for a wildcard.
  auto kindOf = [&](uint8_t kind, pANTLR3_BASE_TREE first, CgValue* value) -> bool {
    CgEventExpression& build = *static_cast<CgEventExpression*>(SCOPE_TOP(EventExpressionScope)->state0);
    *SCOPE_TOP(eventFieldExpression)->entryOut = vqz::BytecodeOpInfo::at(kind, build.info.line);
    if (value != NULL) {
      build.constraintValue(cgSite(ctx), cgMeta(ctx, first)->result.type, *value,
                            *SCOPE_TOP(eventFieldExpression)->codeOut, *SCOPE_TOP(eventFieldExpression)->valuesOut, false);
      ++build.info.valueCount;
    }
    return kind == cg::kMatchWildcard;
  };
}
@init {
  $eventFieldExpression::codeOut = &retval.code;
  $eventFieldExpression::valuesOut = &retval.values;
  $eventFieldExpression::entryOut = &retval.entry;
  $wildcard = false;
}
  : WILDCARD { $wildcard = kindOf(cg::kMatchWildcard, NULL, NULL); }
  | ^(NAMEDWILDCARD IDENTIFIER) { $wildcard = kindOf(cg::kMatchWildcard, NULL, NULL); }
  | range
  | ^(EVEQUAL v=expression) { kindOf(cg::kMatchEqual, $v.first, &$v.value); }
  | ^(NAMEDEVEQUAL IDENTIFIER v=expression) { kindOf(cg::kMatchEqual, $v.first, &$v.value); }
  | ^(EVGREATERTHAN v=expression) { kindOf(cg::kMatchGreater, $v.first, &$v.value); }
  | ^(NAMEDEVGREATERTHAN IDENTIFIER v=expression) { kindOf(cg::kMatchGreater, $v.first, &$v.value); }
  | ^(EVLESSTHAN v=expression) { kindOf(cg::kMatchLess, $v.first, &$v.value); }
  | ^(NAMEDEVLESSTHAN IDENTIFIER v=expression) { kindOf(cg::kMatchLess, $v.first, &$v.value); }
  | ^(EVGREATERTHANEQUAL v=expression) { kindOf(cg::kMatchGreaterEqual, $v.first, &$v.value); }
  | ^(NAMEDEVGREATERTHANEQUAL IDENTIFIER v=expression) { kindOf(cg::kMatchGreaterEqual, $v.first, &$v.value); }
  | ^(EVLESSTHANEQUAL v=expression) { kindOf(cg::kMatchLessEqual, $v.first, &$v.value); }
  | ^(NAMEDEVLESSTHANEQUAL IDENTIFIER v=expression) { kindOf(cg::kMatchLessEqual, $v.first, &$v.value); }
  ;

// Two values, low then high; the kind tells which ends are inclusive.
range
@declarations { bool low = false; bool high = false; }
  : ( ^(RANGE l=lrange { low = $l.inclusive; } r=rrange { high = $r.inclusive; })
    | ^(NAMEDRANGE IDENTIFIER l=lrange { low = $l.inclusive; } r=rrange { high = $r.inclusive; })
    )
    {
      CgEventExpression& build = *static_cast<CgEventExpression*>($EventExpressionScope::state0);
      *$eventFieldExpression::entryOut = vqz::BytecodeOpInfo::at(cg::rangeKind(low, high), build.info.line);
      build.info.valueCount += 2;
    }
  ;

lrange returns [bool inclusive]
@declarations {
  auto end = [&](pANTLR3_BASE_TREE first, CgValue& value) {
    static_cast<CgEventExpression*>(SCOPE_TOP(EventExpressionScope)->state0)
        ->constraintValue(cgSite(ctx), cgMeta(ctx, first)->result.type, value, *SCOPE_TOP(eventFieldExpression)->codeOut,
                          *SCOPE_TOP(eventFieldExpression)->valuesOut, false);
  };
}
@init { $inclusive = false; }
  : ^(LBRACKET e=expression) { $inclusive = true; end($e.first, $e.value); }
  | ^(LPAREN e=expression) { end($e.first, $e.value); }
  ;

rrange returns [bool inclusive]
@declarations {
  auto end = [&](pANTLR3_BASE_TREE first, CgValue& value) {
    static_cast<CgEventExpression*>(SCOPE_TOP(EventExpressionScope)->state0)
        ->constraintValue(cgSite(ctx), cgMeta(ctx, first)->result.type, value, *SCOPE_TOP(eventFieldExpression)->codeOut,
                          *SCOPE_TOP(eventFieldExpression)->valuesOut, true);
  };
}
@init { $inclusive = false; }
  : ^(RBRACKET e=expression) { $inclusive = true; end($e.first, $e.value); }
  | ^(RPAREN e=expression) { end($e.first, $e.value); }
  ;

// --- listener bodies ---

// The block of a listener (or stream listener) in the action the checker
// made for it, with a counter of anonymous names of its own and no
// enclosing try; the native insert point comes back afterwards.
listenerAction returns [vqz::ZavuvivivuAction* action]
scope AnonNaming, ActionScope, TryBlockScope;
@declarations {
  pANTLR3_BASE_TREE root = LT(1);
  VQ_CG_BUILDER::BasicBlock resume = VQ_CG_BUILDER::BasicBlock();
}
@init {
  $action = NULL;
  $AnonNaming::counter = 1;
  $ActionScope::action = NULL;
  $ActionScope::llvmAction = NULL;
  $TryBlockScope::exceptionBlock = VQ_CG_BUILDER::BasicBlock();
  $TryBlockScope::exceptionValue = VQ_CG_BUILDER::Value();
}
  : ^(LISTENER_ACTION
      {
        $ActionScope::action = static_cast<vqz::ZavuvivivuAction*>(cgMeta(ctx, root)->object);
        $ActionScope::llvmAction = $TopLevelScope::builder->createAction($ActionScope::action);
        resume = $TopLevelScope::builder->GetInsertBlock();
        $TopLevelScope::builder->start($ActionScope::llvmAction, cg::lineOf(root));
      }
      b=block
    )
    {
      CgSite site = cgSite(ctx);
      cg::emitOp($b.code, vqz::OP_RETURNVOID, cg::lineOf(root));
      if (!site.builder->isInsertBlockTerminated()) site.builder->actionReturnVoid(site.first());
      cg::installCode(site.action, $b.code, 1);
      site.builder->SetInsertPoint(resume);
      $action = site.action;
    }
  ;
