// Stream listeners and stream queries. Not checked yet: these rules only
// hold the scopes that the lookups read (a query's inputs, its projection
// and the clause being checked).

// The event type of the templates of an event expression made a stream.
eventExprToStream
scope { vqz::ZavuvivivuType* itemType; }
  : EVENTEXPR_TO_STREAM
  ;

streamQuery
scope {
  bool joinUnbounded;
  bool joinNoWindow;
  vqtl::Vector<std::pair<vqz::ZavuvivivuType*, std::string>>* inputs;
  vqtl::Vector<vqz::ZavuvivivuType*>* joinKeyTypes;
  vqtl::Vector<std::string>* groupKeys;
}
  : STREAM_QUERY
  ;

streamQueryProjection
scope {
  bool aggregateProjection;
  bool usesInputItem;
  bool hasAggregateCall;
  vqtl::Vector<vqz::esq::AggregateType*>* aggregates;
}
  : SELECT
  ;

// Inside the group-by clause.
streamQueryGroupBy
scope { bool marker; }
  : GROUP_BY
  ;

// A clause evaluated once over the whole lot.
streamQueryLotWiseExpression
scope { const std::string* clause; }
  : WITHIN
  ;

// A clause evaluated per item of one input.
streamQueryPerItemExpression
scope {
  const std::string* clause;
  ANTLR3_INT32 inputIndex;
  bool usesInput;
}
  : PARTITION_BY
  ;

// A clause evaluated over the items.
streamQueryItemsExpression
scope {
  const std::string* clause;
  bool usesInput;
}
  : RETAIN
  ;
