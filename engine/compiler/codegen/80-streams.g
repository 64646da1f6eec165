// Streams: `eventExprToStream`, `streamListener`, `streamQuery` with its
// window, clause and projection rules, `groupKey`, `aggregatecall`, each
// value rule returning [CgValue value]. Owner: streams.
//
// Not built yet: each walks its subtree and raises cg::unsupported.
eventExprToStream returns [CgValue value]
  : n=EVENTEXPR_TO_STREAM { cgSkipChildren(ctx) }? { cg::unsupported($n, "streams from event expressions"); }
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
