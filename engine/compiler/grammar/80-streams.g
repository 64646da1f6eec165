// Stream listeners and stream queries. A query reads one or two inputs, each
// through an optional window, may join two inputs on equal keys, filters,
// groups and projects. While a query is parsed its scope is open, and the
// stream-query words are keywords rather than names.

// "all T(...)": every event matching the template, as a stream.
eventExprToStream
  : a='all' eventTemplate -> ^(EVENTEXPR_TO_STREAM[$a, "EVEXPR_TO_STREAM"] ^($a eventTemplate))
  ;

// A doubled 'from' is reported at the first, which alone is consumed: the
// text from the second 'from' on is left to the caller as a listener of its
// own.
streamListener
  : ( 'from' 'from' ) => f='from'
    {
      com::veloq::zavuvivivu::problem(ctx, $f, "unexpected token: 'from'", true);
    }
    ->
  | ( 'from' probableIdentifier 'in' ) => streamQuery coassign=( COLON | 'as' ) probableIdentifier
    anonymousEmbeddedStreamAction
    -> ^(STREAM_LISTENER[$streamQuery.start, "STREAM_LISTENER"] streamQuery $coassign probableIdentifier
         anonymousEmbeddedStreamAction)
  | f='from' src=expression coassign=( COLON | 'as' ) probableIdentifier anonymousEmbeddedStreamAction
    -> ^(STREAM_LISTENER[$f, "STREAM_LISTENER"] $src $coassign probableIdentifier anonymousEmbeddedStreamAction)
  ;

// Queries nest through their source and clause expressions: one nesting
// level each.
streamQuery
scope { bool inside; }
@declarations { com::veloq::zavuvivivu::NestingGuard nestingGuard(ctx); }
@init { $streamQuery::inside = true; }
  : f='from' streamQueryInputs streamQueryWhere? streamQueryGroupBy? streamQueryHaving? streamQueryProjection
    -> ^(STREAM_QUERY[$f, "STREAM_QUERY"] streamQueryInputs streamQueryWhere? streamQueryGroupBy? streamQueryHaving?
         streamQueryProjection)
  ;

// One input, two inputs ("from a in s1 from b in s2") or an equi-join; the
// inputs come first, then their window settings, in input order.
streamQueryInputs
  : ( probableIdentifier 'in' expression streamQueryWindow 'join' ) =>
    id1=probableIdentifier 'in' src1=expression win1=streamQueryWindow
    'join' id2=probableIdentifier 'in' src2=expression win2=streamQueryWindow
    'on' j1=expression 'equals' j2=expression
    -> ^(QUERY_INPUT[$id1.start, "QUERY_INPUT"] $id1 $src1)
       ^(QUERY_INPUT[$id2.start, "QUERY_INPUT"] $id2 $src2)
       ^(QUERY_INPUT_PARAMS[$id1.start, "QUERY_INPUT_PARAMS"] $win1 ^(EQUIJOINKEY[$j1.start, "EQUIJOINKEY"] $j1))
       ^(QUERY_INPUT_PARAMS[$id2.start, "QUERY_INPUT_PARAMS"] $win2 ^(EQUIJOINKEY[$j2.start, "EQUIJOINKEY"] $j2))
  | ( probableIdentifier 'in' expression streamQueryWindow 'from' ) =>
    id1=probableIdentifier 'in' src1=expression win1=streamQueryWindow
    'from' id2=probableIdentifier 'in' src2=expression win2=streamQueryWindow
    -> ^(QUERY_INPUT[$id1.start, "QUERY_INPUT"] $id1 $src1)
       ^(QUERY_INPUT[$id2.start, "QUERY_INPUT"] $id2 $src2)
       ^(QUERY_INPUT_PARAMS[$id1.start, "QUERY_INPUT_PARAMS"] $win1)
       ^(QUERY_INPUT_PARAMS[$id2.start, "QUERY_INPUT_PARAMS"] $win2)
  | id=probableIdentifier 'in' src=expression win=streamQueryWindow
    -> ^(QUERY_INPUT[$id.start, "QUERY_INPUT"] $id $src) ^(QUERY_INPUT_PARAMS[$id.start, "QUERY_INPUT_PARAMS"] $win)
  ;

// "retain all" is an unbounded window only as the whole window.
streamQueryWindow
  : ( 'retain' 'all' ) => r='retain' 'all' -> UNBOUNDED_WINDOW[$r, "UNBOUNDED_WINDOW"]
  | ( streamQueryPartitionBy? 'retain' ) =>
    streamQueryPartitionBy? streamQueryRetain streamQueryEvery? streamQueryWith?
    -> ^(BOUNDED_WINDOW[$streamQueryRetain.start, "BOUNDED_WINDOW"]
         streamQueryPartitionBy? streamQueryRetain streamQueryEvery? streamQueryWith?)
  | ( streamQueryPartitionBy? ) =>
    streamQueryPartitionBy? streamQueryWithin streamQueryEvery? streamQueryRetain? streamQueryWith?
    -> ^(BOUNDED_WINDOW[$streamQueryWithin.start, "BOUNDED_WINDOW"]
         streamQueryPartitionBy? streamQueryWithin streamQueryEvery? streamQueryRetain? streamQueryWith?)
  | -> NO_WINDOW["NO_WINDOW"]
  ;

// Inside a bounded window a 'retain' directly before 'all' is taken alone,
// leaving 'all' to be reported by what follows.
streamQueryRetain
  : ( 'retain' 'all' ) => 'retain'
  | r='retain' expression -> ^(RETAIN[$r, "RETAIN"] expression)
  ;

streamQueryWithin
  : w='within' expression -> ^(WITHIN[$w, "WITHIN"] expression)
  ;

streamQueryEvery
  : e='every' expression -> ^(EVERY[$e, "EVERY"] expression)
  ;

streamQueryWith
  : w='with' 'unique' expression -> ^(WITH_UNIQUE[$w, "WITH_UNIQUE"] expression)
  ;

streamQueryPartitionBy
  : p='partition' 'by' expression ( COMMA expression )* -> ^(PARTITION_BY[$p, "PARTITION_BY"] expression+)
  ;

streamQueryGroupBy
  : g='group' 'by' expression ( COMMA expression )* -> ^(GROUP_BY[$g, "GROUP_BY"] expression+)
  ;

streamQueryHaving
  : h='having' expression -> ^(HAVING[$h, "HAVING"] expression)
  ;

streamQueryWhere
  : 'where'^ expression
  ;

// "select rstream e" gives two nodes side by side.
streamQueryProjection
  : ( 'select' 'rstream' ) => s='select' 'rstream' expression
    -> RSTREAM[$s, "RSTREAM"] ^(SELECT[$s, "SELECT"] expression)
  | s='select' expression -> ^(SELECT[$s, "SELECT"] expression)
  ;

