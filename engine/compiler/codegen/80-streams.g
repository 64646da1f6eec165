// Streams: `eventExprToStream`, `streamListener`, `streamQuery` with its
// window, clause and projection rules, `groupKey`, `aggregatecall`, each
// value rule returning [CgValue value]. Owner: streams.
//
// Built: `eventExprToStream`, `streamListener`. Not built yet: the others walk their
// subtree and raise cg::unsupported.

// An event expression made a stream: compiled like a listener's (the rule
// scope tells the templates to coassign every matched event), registered,
// then the captured values and STREAMON.
eventExprToStream returns [CgValue value]
scope { bool marker; }
scope EventExpressionScope;
@declarations {
  CgEventExpression build;
  pANTLR3_BASE_TREE root = LT(1);
}
@init {
  $eventExprToStream::marker = true;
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
  build.info.isStreamListener = true;
}
  : ^(EVENTEXPR_TO_STREAM topLevelEventExpression)
    {
      CgSite site = cgSite(ctx);
      const int line = cg::lineOf(root);
      const unsigned index = build.registerOn(site, genAnonymousName(ctx), line);
      $value = build.streamSource(site, index, cgMeta(ctx, root)->result.type, line);
    }
  ;

// A listener to a stream: one target, the body, then FROM, or NAMEDFROM /
// LNAMEDFROM when it is the first listener on the right of an assignment.
streamListener returns [CgValue value]
@declarations {
  vqz::esq::StreamListenerDefinition definition;
  cg::ListenerForm form = cg::ListenerForm::kAnonymous;
  ANTLR3_INT32 localSlot = -1;
  pANTLR3_BASE_TREE root = LT(1);
}
@init {
  if (BACKTRACKING == 0 && SCOPE_TOP(assignment) != NULL && !SCOPE_TOP(assignment)->targetTaken) {
    SCOPE_TOP(assignment)->targetTaken = true;
    localSlot = SCOPE_TOP(assignment)->targetLocal;
    form = localSlot == -1 ? cg::ListenerForm::kNamed : cg::ListenerForm::kLocalNamed;
  }
}
  : ^(STREAM_LISTENER s=expression ( COLON | 'as' ) id=IDENTIFIER
      {
        vqz::ASTNode* target = cgMeta(ctx, $id);
        const bool local = target->result.isLocal();
        const uint32_t slot = target->result.member != NULL ? static_cast<uint32_t>(target->result.member->index) : 0;
        definition.targets.add(vqz::esq::StreamListenerDefinition::targetDescriptor(slot, local, local && target->transient));
        auto* stream = dynamic_cast<vqz::ZavuvivivuStreamType*>(cgMeta(ctx, $s.first)->result.type);
        definition.kind = cg::streamListenerKind(target->result.type, stream != NULL ? stream->elementType : NULL);
      }
      a=listenerAction { definition.action = $a.action; }
    )
    {
      CgSite site = cgSite(ctx);
      const int line = cg::lineOf(root);
      definition.name = genAnonymousName(ctx);
      definition.valueCount = 1;
      const unsigned index = site.owner->addStreamListenerDefinition(definition);
      $value = cg::streamListenerStatement(site, $s.value, index, form, localSlot, line);
    }
  ;

streamQuery returns [CgValue value]
  : n=STREAM_QUERY { cgSkipChildren(ctx) }? { cg::unsupported($n, "stream queries"); }
  ;

groupKey returns [CgValue value]
  : n=GROUPKEY { cgSkipChildren(ctx) }? { cg::unsupported($n, "group keys"); }
  ;

aggregatecall returns [CgValue value]
  : n=AGGREGATECALL { cgSkipChildren(ctx) }? { cg::unsupported($n, "aggregate calls"); }
  ;
