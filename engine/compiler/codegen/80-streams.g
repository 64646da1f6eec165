// Streams: `eventExprToStream`, `streamListener`, `streamQuery` with its
// window, clause and projection rules, `groupKey`, `aggregatecall`, each
// value rule returning [CgValue value]. Owner: streams.
//
// Built: `eventExprToStream`. Not built yet: the others walk their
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

streamListener returns [CgValue value]
  : n=STREAM_LISTENER { cgSkipChildren(ctx) }? { cg::unsupported($n, "stream listeners"); }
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
