// Stream listeners and stream queries: `eventExprToStream`,
// `streamListener`, `streamQuery` with its window, clause, group-by and
// projection rules, and the three wrappers that make each clause
// expression a nested action of its own. Owner: the stream checks.
//
// What the rest of the checker calls (keep these signatures):
//   eventExprToStream returns [vqz::ZavuvivivuType* type]
//     the stream of the event type of the expression's template.
//   streamListener
//     a stream listener, as a statement or as a value.
//   streamQuery returns [vqz::ExpressionResult r]
//     a value of the stream of the projection's type (the error type when
//     the projection failed).
//
// The C++ of the rules is in StreamChecks.cpp. The clause names of
// messages and actions are StreamChecks.h's; a clause of one input side
// of a two-input query ends in " (left)" or " (right)".

// The event type of the templates of an event expression made a stream.
eventExprToStream returns [vqz::ZavuvivivuType* type]
scope { vqz::ZavuvivivuType* itemType; }
@init {
  $eventExprToStream::itemType = NULL;
  $type = BACKTRACKING == 0 ? chk::errorType() : NULL;
}
  : ^(EVENTEXPR_TO_STREAM topLevelEventExpression)
    { $type = chk::eventStream(ctx, $eventExprToStream::itemType); }
  ;

// A listener to a stream: each item is coassigned to the named variable
// (a new local with 'as', or with ':' when the name is no variable yet),
// which its action may then read.
streamListener
scope LocalScope;
@declarations {
  chk::LocalNames listenerLocals;
  vqtl::BitSet readable;
  vqz::ZavuvivivuType* itemType = NULL;
  bool declares = false;
}
@init { $LocalScope::locals = &listenerLocals; }
  : ^(STREAM_LISTENER src=instanceExpression { itemType = chk::streamListenerItem(ctx, $src.first, $src.type); }
      ( COLON | 'as' { declares = true; } )
      name=IDENTIFIER { readable = chk::streamListenerTarget(ctx, declares, $name, itemType); }
      ^(la=LISTENER_ACTION a=anonymousEmbeddedAction["::streamListenerAction::", &readable])
      { chk::recordStreamListenerAction(ctx, $la, $a.action); }
    )
  ;

// A query: its inputs, their windows and join keys, the filter, the group
// keys and the projection.
streamQuery returns [vqz::ExpressionResult r]
scope {
  bool joinUnbounded;
  bool joinNoWindow;
  vqtl::Vector<std::pair<vqz::ZavuvivivuType*, std::string>>* inputs;
  vqtl::Vector<vqz::ZavuvivivuType*>* joinKeyTypes;
  vqtl::Vector<std::string>* groupKeys;
}
@declarations {
  vqtl::Vector<std::pair<vqz::ZavuvivivuType*, std::string>> queryInputs;
  vqtl::Vector<vqz::ZavuvivivuType*> keyTypes;
  vqtl::Vector<std::string> keys;
}
@init {
  $streamQuery::joinUnbounded = false;
  $streamQuery::joinNoWindow = false;
  $streamQuery::inputs = &queryInputs;
  $streamQuery::joinKeyTypes = &keyTypes;
  $streamQuery::groupKeys = &keys;
}
  : ^(q=STREAM_QUERY
      ( ^(QUERY_INPUT name=IDENTIFIER src=instanceExpression) { chk::queryInput(ctx, $name, $src.type); } )+
      ^(QUERY_INPUT_PARAMS streamQueryInputParams[0]) ( ^(QUERY_INPUT_PARAMS streamQueryInputParams[1]) )?
      { chk::queryInputsChecked(ctx, $q); }
      ( ^(w='where' c=streamQueryItemsExpression[&chk::clause::where])
        { chk::clauseChecked(ctx, $w, $c.action, $c.type, vqz::ZavuvivivuType::boolType, "where clause"); }
      )?
      streamQueryGroupBy?
      p=streamQueryProjection
    )
    { $r = chk::queryResult(ctx, $p.type); }
  ;

// The window of the input at index, and its join key.
streamQueryInputParams[ANTLR3_INT32 index]
@declarations {
  std::string partitionClause;
  std::string uniqueClause;
  std::string keyClause;
}
@init {
  if (BACKTRACKING == 0) {
    const std::string side = chk::querySide(ctx, index);
    partitionClause = "partition by" + side;
    uniqueClause = "with unique" + side;
    keyClause = "equijoin key" + side;
  }
}
  : ( NO_WINDOW { chk::markNoWindow(ctx); }
    | UNBOUNDED_WINDOW { chk::markUnbounded(ctx); }
    | ^(BOUNDED_WINDOW
        streamQueryPartitionBy[index, &partitionClause]?
        ( streamQueryRetain streamQueryEvery[vqz::ZavuvivivuType::integerType]?
        | streamQueryWithin streamQueryEvery[vqz::ZavuvivivuType::floatType]? streamQueryRetain?
        )
        ( ^(u=WITH_UNIQUE k=streamQueryPerItemExpression[&uniqueClause, index])
          {
            chk::clauseChecked(ctx, $u, $k.action, $k.type, NULL, uniqueClause);
            chk::keyChecked(ctx, $u, $k.start, $k.type, "a with unique key", NULL);
          }
        )?
      )
    )
    ( ^(j=EQUIJOINKEY jk=streamQueryPerItemExpression[&keyClause, index])
      { chk::joinKeyChecked(ctx, $j, $jk.action, $jk.type); }
    )?
  ;

streamQueryWithin
  : ^(w=WITHIN e=streamQueryLotWiseExpression[&chk::clause::within])
    { chk::clauseChecked(ctx, $w, $e.action, $e.type, vqz::ZavuvivivuType::floatType, chk::clause::within); }
  ;

streamQueryRetain
  : ^(r=RETAIN e=streamQueryLotWiseExpression[&chk::clause::retain])
    { chk::clauseChecked(ctx, $r, $e.action, $e.type, vqz::ZavuvivivuType::integerType, chk::clause::retain); }
  ;

// Counted like the window it follows: items after retain, seconds after
// within.
streamQueryEvery[vqz::ZavuvivivuType* expected]
  : ^(v=EVERY e=streamQueryLotWiseExpression[&chk::clause::every])
    { chk::clauseChecked(ctx, $v, $e.action, $e.type, expected, chk::clause::every); }
  ;

streamQueryPartitionBy[ANTLR3_INT32 index, const std::string* clause]
@declarations { vqz::ZavuvivivuActionNested* last = NULL; }
  : ^(p=PARTITION_BY
      ( k=streamQueryPerItemExpression[clause, index]
        {
          chk::keyChecked(ctx, $p, $k.start, $k.type, "a partition key", $p);
          last = $k.action;
        }
      )+
    )
    { chk::clauseChecked(ctx, $p, last, NULL, NULL, *clause); }
  ;

// The having clause and the projection; the projection's type.
streamQueryProjection returns [vqz::ZavuvivivuType* type]
scope {
  bool aggregateProjection;
  bool usesInputItem;
  bool hasAggregateCall;
  vqtl::Vector<vqz::AggregateTypeView*>* aggregates;
}
@declarations {
  vqtl::Vector<vqz::AggregateTypeView*> called;
  pANTLR3_BASE_TREE havingNode = NULL;
  pANTLR3_BASE_TREE rstreamNode = NULL;
  vqz::ZavuvivivuActionNested* havingAction = NULL;
}
@init {
  $streamQueryProjection::aggregateProjection = BACKTRACKING == 0 && chk::hasGroupKeys(ctx);
  $streamQueryProjection::usesInputItem = false;
  $streamQueryProjection::hasAggregateCall = false;
  $streamQueryProjection::aggregates = &called;
  $type = BACKTRACKING == 0 ? chk::errorType() : NULL;
}
  : ( ^(h=HAVING { chk::markAggregateProjection(ctx); } c=streamQueryItemsExpression[&chk::clause::having])
      {
        havingNode = $h;
        havingAction = $c.action;
        chk::clauseChecked(ctx, $h, $c.action, $c.type, vqz::ZavuvivivuType::boolType, "having clause");
      }
    )?
    ( rs=RSTREAM { rstreamNode = $rs; chk::rstreamChecked(ctx, $rs); } )?
    ^(s=SELECT e=streamQueryItemsExpression[&chk::clause::projection])
    { $type = chk::projectionChecked(ctx, $s, havingNode, rstreamNode, $e.action, havingAction, $e.type); }
  ;

// Inside the group-by clause. Each key's text is kept before the key is
// checked, so that it reads as the parser wrote it.
streamQueryGroupBy
scope { bool marker; }
@declarations { vqz::ZavuvivivuActionNested* last = NULL; }
  : ^(g=GROUP_BY
      ( { chk::recordGroupKey(ctx, LT(1)); }
        k=streamQueryItemsExpression[&chk::clause::groupBy]
        {
          chk::keyChecked(ctx, $k.start, $k.start, $k.type, "a group by key", $g);
          last = $k.action;
        }
      )*
    )
    { chk::clauseChecked(ctx, $g, last, NULL, NULL, chk::clause::groupBy); }
  ;

// A clause evaluated once over the whole lot: a nested action without
// inputs.
streamQueryLotWiseExpression[const std::string* name] returns [vqz::ZavuvivivuActionNested* action, vqz::ZavuvivivuType* type]
scope { const std::string* clause; }
@init {
  $streamQueryLotWiseExpression::clause = name;
  $action = NULL;
  $type = BACKTRACKING == 0 ? chk::errorType() : NULL;
}
  : e=instanceExpression
    {
      $type = $e.type;
      $action = chk::lotWiseAction(ctx, *name, $e.type);
    }
  ;

// A clause evaluated per item of one input: a nested action taking that
// input's item.
streamQueryPerItemExpression[const std::string* name, ANTLR3_INT32 input] returns [vqz::ZavuvivivuActionNested* action, vqz::ZavuvivivuType* type]
scope {
  const std::string* clause;
  ANTLR3_INT32 inputIndex;
  bool usesInput;
}
scope ActionScope, LocalInitialisedVars, LocalScope;
@declarations {
  chk::LocalNames params;
  vqtl::BitSet initialised;
  vqz::ZavuvivivuActionNested* placeholder = NULL;
}
@init {
  $streamQueryPerItemExpression::clause = name;
  $streamQueryPerItemExpression::inputIndex = input;
  $streamQueryPerItemExpression::usesInput = false;
  $action = NULL;
  $type = BACKTRACKING == 0 ? chk::errorType() : NULL;
  $LocalInitialisedVars::initialised = &initialised;
  $LocalScope::locals = &params;
  if (BACKTRACKING == 0) placeholder = chk::enterClauseAction(ctx, *name, input, &initialised, &params);
}
  : e=instanceExpression
    {
      $type = $e.type;
      $action = chk::leaveClauseAction(ctx, placeholder, *name, input,
                                       $streamQueryPerItemExpression::usesInput, $e.first, $e.type);
    }
  ;

// A clause evaluated over the items: a nested action taking every input's
// item.
streamQueryItemsExpression[const std::string* name] returns [vqz::ZavuvivivuActionNested* action, vqz::ZavuvivivuType* type]
scope {
  const std::string* clause;
  bool usesInput;
}
scope ActionScope, LocalInitialisedVars, LocalScope;
@declarations {
  chk::LocalNames params;
  vqtl::BitSet initialised;
  vqz::ZavuvivivuActionNested* placeholder = NULL;
}
@init {
  $streamQueryItemsExpression::clause = name;
  $streamQueryItemsExpression::usesInput = false;
  $action = NULL;
  $type = BACKTRACKING == 0 ? chk::errorType() : NULL;
  $LocalInitialisedVars::initialised = &initialised;
  $LocalScope::locals = &params;
  if (BACKTRACKING == 0) placeholder = chk::enterClauseAction(ctx, *name, -1, &initialised, &params);
}
  : e=instanceExpression
    {
      $type = $e.type;
      $action = chk::leaveClauseAction(ctx, placeholder, *name, -1, $streamQueryItemsExpression::usesInput,
                                       $e.first, $e.type);
    }
  ;
