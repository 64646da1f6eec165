// Streams: `eventExprToStream`, `streamListener`, `streamQuery` with its
// window, clause and projection rules, `groupKey`, `aggregatecall`, each
// value rule returning [CgValue value]. Owner: streams.
//
// A stream query's clauses, keys and projections each compile into an
// action of their own; the aggregate projection's hidden actions and the
// aggregate calls and group-key references in them are built with
// AggregateProjectionCode.h.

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
        definition.coassignments.add(cg::streamListenerCoassignment(slot, local, target->transient));
        auto* stream = dynamic_cast<vqz::ZavuvivivuStreamType*>(cgMeta(ctx, $s.first)->result.type);
        definition.mode = cg::streamListenerMode(target->result.type, stream != NULL ? stream->elementType : NULL);
      }
      a=listenerAction { definition.action = $a.action; }
    )
    {
      CgSite site = cgSite(ctx);
      const int line = cg::lineOf(root);
      definition.name = genAnonymousName(ctx);
      definition.valueCount = 1;
      const unsigned index = vqz::esq::addStreamListenerDefinition(*site.owner, definition);
      $value = cg::streamListenerStatement(site, $s.value, index, form, localSlot, line);
    }
  ;

// A stream query: the input streams' code, then QUERY with the number of
// the definition added to the type. Every clause becomes an action of its
// own (queryClause); nothing of a clause reaches the code here. The
// definition is added after everything under it, so an inner query gets
// its number first.
streamQuery returns [CgValue value]
scope { vqz::esq::StreamQueryDefinition* definition; }
@declarations {
  vqz::esq::StreamQueryDefinition definition;
  std::vector<VQ_CG_BUILDER::Value> inputs;
  std::vector<vqz::ZavuvivivuType*> streamTypes;
  unsigned records = 0;
  vqz::esq::StreamQueryDefinition::Input* record = NULL;
  const char* side = "";
  pANTLR3_BASE_TREE root = LT(1);
}
@init {
  $streamQuery::definition = &definition;
  if (BACKTRACKING == 0) definition.name = genAnonymousName(ctx);
}
  : ^(STREAM_QUERY
      ( ^(QUERY_INPUT IDENTIFIER s=expression)
        {
          $value.code.append($s.value.code);
          inputs.push_back($s.value.native);
          streamTypes.push_back(cgMeta(ctx, $s.first)->result.type);
        }
      )+
      ( ^(QUERY_INPUT_PARAMS
          {
            if (BACKTRACKING == 0) {
              cg::checkQueryInputs(root, records, streamTypes.size());
              // No input is added while record is filled: it stays in place.
              record = &definition.inputs[definition.inputs.add(vqz::esq::StreamQueryDefinition::Input())];
              record->itemType = cg::streamElementType(streamTypes.at(records));
              side = cg::querySide(records, streamTypes.size());
            }
          }
          streamQueryInputParams[side, record]
        )
        { ++records; }
      )+
      ( ^(w='where' c=queryClause[$w]) { definition.whereAction = $c.action; } )?
      streamQueryGroupBy?
      ( ^(s1=SELECT p=queryClause[$s1]) { definition.projectionKind = vqz::esq::StreamQueryDefinition::Simple;
                                            definition.selectAction = $p.action; }
      | RSTREAM ^(s2=SELECT r=queryClause[$s2])
        { definition.projectionKind = vqz::esq::StreamQueryDefinition::SimpleRStream;
          definition.selectAction = $r.action; }
      | streamQueryAggregateProjection
      )
    )
    {
      CgSite site = cgSite(ctx);
      const int line = cg::lineOf(root);
      definition.joinKind = cg::joinKindOf(definition);
      definition.streamType = cgMeta(ctx, root)->result.type;
      const unsigned index = vqz::esq::addStreamQueryDefinition(*site.owner, definition);
      cg::emitOpU16($value.code, vqz::OP_QUERY, static_cast<int>(index), line, "");
      $value.native = site.builder->createStreamQuery(site.action, site.first(), site.owner, index, streamTypes,
                                                      inputs, line, site.exceptionBlock, site.exceptionValue);
    }
  ;

// One input's window, its clauses and its equi-join key, written into
// record. The clause kinds stand in the order the checker accepted, so the
// first of retain and within tells the bounded window's kind.
streamQueryInputParams[const char* side, vqz::esq::StreamQueryDefinition::Input* record]
  : ( NO_WINDOW { record->windowKind = vqz::esq::StreamQueryDefinition::NoWindow; }
    | UNBOUNDED_WINDOW { record->windowKind = vqz::esq::StreamQueryDefinition::Unbounded; }
    | ^(BOUNDED_WINDOW
        streamQueryPartitionBy[side, record]?
        ( ^(r1=RETAIN c1=queryClause[$r1])
          { record->windowKind = vqz::esq::StreamQueryDefinition::Retain;
            record->retainAction = $c1.action; }
          ( ^(e1=EVERY c2=queryClause[$e1]) { record->everyAction = $c2.action; } )?
        | ^(w=WITHIN c3=queryClause[$w])
          { record->windowKind = vqz::esq::StreamQueryDefinition::Within;
            record->withinAction = $c3.action; }
          ( ^(e2=EVERY c4=queryClause[$e2]) { record->everyAction = $c4.action; } )?
          ( ^(r2=RETAIN c5=queryClause[$r2]) { record->retainAction = $c5.action; } )?
        )
        ( ^(u=WITH_UNIQUE c6=queryClause[$u]) { record->uniqueKeyAction = $c6.action; } )?
      )
    )
    ( ^(k=EQUIJOINKEY c7=queryClause[$k]) { record->joinKeyAction = $c7.action; } )?
  ;

// The expression under a clause node (its root already matched by the
// caller) compiled into the nested action the checker attached to the
// node; returns that action. The zeroed scopes keep the clause out of the
// try blocks of the code around the query.
queryClause[pANTLR3_BASE_TREE node] returns [vqz::ZavuvivivuAction* action]
scope ActionScope, TryBlockScope;
@declarations { VQ_CG_BUILDER::InsertPoint saved = VQ_CG_BUILDER::InsertPoint(); }
@init {
  $action = NULL;
  $ActionScope::action = NULL;
  $ActionScope::llvmAction = NULL;
  $TryBlockScope::exceptionBlock = VQ_CG_BUILDER::BasicBlock();
  $TryBlockScope::exceptionValue = VQ_CG_BUILDER::Value();
  if (BACKTRACKING == 0) {
    saved = cg::exprPreExpressionSetup(*SCOPE_TOP(TopLevelScope)->builder, cg::clauseAction(cgMeta(ctx, node), node),
                                       cg::lineOf(node), $ActionScope::action, $ActionScope::llvmAction);
  }
}
  : e=expression
    {
      CgSite site = cgSite(ctx);
      $action = cg::exprPostExpressionCreate(site, cg::lineOf(node), $e.value, saved);
    }
  ;

// The partition keys of one input: the key action that makePartitionBy
// derives from the clause's nested action (and records on the node in its
// place) builds an event of the hidden key type from the keys.
streamQueryPartitionBy[const char* side, vqz::esq::StreamQueryDefinition::Input* record]
scope ActionScope, TryBlockScope;
@declarations {
  VQ_CG_BUILDER::InsertPoint saved = VQ_CG_BUILDER::InsertPoint();
  cg::Code code;
  std::vector<CgNative> keys;
}
@init {
  $ActionScope::action = NULL;
  $ActionScope::llvmAction = NULL;
  $TryBlockScope::exceptionBlock = VQ_CG_BUILDER::BasicBlock();
  $TryBlockScope::exceptionValue = VQ_CG_BUILDER::Value();
}
  : ^(p=PARTITION_BY
      {
        vqz::ASTNode* meta = cgMeta(ctx, $p);
        vqtl::Vector<vqz::ZavuvivivuType*> types;
        vqz::assignVector(types, meta->types);
        vqz::ZavuvivivuActionNested* key = vqz::esq::StreamQueryDefinition::Input::makePartitionBy(
            *record, cg::clauseAction(meta, $p), types, *$streamQuery::definition, side);
        meta->object = static_cast<vqz::ZavuvivivuAction*>(key);
        saved = cg::exprPreExpressionSetup(*SCOPE_TOP(TopLevelScope)->builder, key, cg::lineOf($p),
                                           $ActionScope::action, $ActionScope::llvmAction);
      }
      ( e=expression { code.append($e.value.code); keys.push_back($e.value.native); } )+
    )
    { cg::finishKeyAction(cgSite(ctx), $p, code, keys, saved); }
  ;

// The group-by keys, compiled like partition keys into the definition's
// group key action; with no key it builds an empty key event.
streamQueryGroupBy
scope ActionScope, TryBlockScope;
@declarations {
  VQ_CG_BUILDER::InsertPoint saved = VQ_CG_BUILDER::InsertPoint();
  cg::Code code;
  std::vector<CgNative> keys;
}
@init {
  $ActionScope::action = NULL;
  $ActionScope::llvmAction = NULL;
  $TryBlockScope::exceptionBlock = VQ_CG_BUILDER::BasicBlock();
  $TryBlockScope::exceptionValue = VQ_CG_BUILDER::Value();
}
  : ^(g=GROUP_BY
      {
        vqz::ASTNode* meta = cgMeta(ctx, $g);
        vqtl::Vector<vqz::ZavuvivivuType*> types;
        vqz::assignVector(types, meta->types);
        vqz::ZavuvivivuActionNested* key =
            vqz::esq::StreamQueryDefinition::makeGroupBy(*$streamQuery::definition, cg::clauseAction(meta, $g), types);
        meta->object = static_cast<vqz::ZavuvivivuAction*>(key);
        saved = cg::exprPreExpressionSetup(*SCOPE_TOP(TopLevelScope)->builder, key, cg::lineOf($g),
                                           $ActionScope::action, $ActionScope::llvmAction);
      }
      ( e=expression { code.append($e.value.code); keys.push_back($e.value.native); } )*
    )
    { cg::finishKeyAction(cgSite(ctx), $g, code, keys, saved); }
  ;

// An aggregate projection: the having condition (when there is one) and
// the select expression are walked once, each in its hidden action; the
// aggregate calls under them feed the add action. Then add, remove, init,
// select and having are finished, all at the line of the first clause.
streamQueryAggregateProjection
scope { CgProjection* build; }
scope ActionScope, TryBlockScope;
@declarations {
  CgProjection build;
  pANTLR3_BASE_TREE first = LT(1);
}
@init {
  $streamQueryAggregateProjection::build = &build;
  build.definition = $streamQuery::definition;
  $ActionScope::action = NULL;
  $ActionScope::llvmAction = NULL;
  $TryBlockScope::exceptionBlock = VQ_CG_BUILDER::BasicBlock();
  $TryBlockScope::exceptionValue = VQ_CG_BUILDER::Value();
  if (BACKTRACKING == 0) build.definition->projectionKind = vqz::esq::StreamQueryDefinition::Aggregate;
}
  : ( ^(h=HAVING
        {
          VQ_CG_BUILDER& builder = *SCOPE_TOP(TopLevelScope)->builder;
          vqz::ASTNode* meta = cgMeta(ctx, $h);
          build.clauseAction = cg::clauseAction(meta, $h);
          cg::startProjection(builder, build, meta, cg::clauseAction2(meta, $h), cg::lineOf($h));
          cg::startHaving(builder, build, build.clauseAction, cg::lineOf($h));
          cg::enterHidden(builder, build.having, $ActionScope::action, $ActionScope::llvmAction);
        }
        c=expression
      )
      {
        build.havingValue = std::move($c.value);
        build.having.ip = SCOPE_TOP(TopLevelScope)->builder->saveIP();
      }
    )?
    ^(s=AGGREGATESELECT
      {
        VQ_CG_BUILDER& builder = *SCOPE_TOP(TopLevelScope)->builder;
        vqz::ASTNode* meta = cgMeta(ctx, $s);
        build.clauseAction = cg::clauseAction(meta, $s);
        if (!build.hasHaving) cg::startProjection(builder, build, meta, build.clauseAction, cg::lineOf($s));
        cg::enterHidden(builder, build.select, $ActionScope::action, $ActionScope::llvmAction);
      }
      e=expression
    )
    {
      build.selectValue = std::move($e.value);
      build.select.ip = SCOPE_TOP(TopLevelScope)->builder->saveIP();
      cg::finishProjection(cgSite(ctx), build, cg::lineOf(first));
    }
  ;

// A reference to a group-by key in an aggregate projection: the key's
// field of the group-key event in slot P. The subtree under it is the
// key's text again and is skipped.
groupKey returns [CgValue value]
  : ^(n=GROUPKEY dummy*)
    {
      $value = cg::groupKeyValue(cgSite(ctx), cg::projectionOf(SCOPE_TOP(streamQueryAggregateProjection), $n),
                                 cgMeta(ctx, $n)->groupKeyIndex, cg::lineOf($n));
    }
  ;

dummy
  : ^(DUMMYAST dummy*)
  ;

// An aggregate call: its arguments are computed in the add action, which
// feeds them to instance k; where the call stands it reads instance k's
// value.
aggregatecall returns [CgValue value]
scope {
  vqz::ZavuvivivuAction* action;
  VQ_CG_BUILDER::Action* llvmAction;
  VQ_CG_BUILDER::InsertPoint ip;
}
@declarations {
  CgProjection* build = NULL;
  vqz::ASTNode* meta = NULL;
}
@init {
  $aggregatecall::action = NULL;
  $aggregatecall::llvmAction = NULL;
  $aggregatecall::ip = VQ_CG_BUILDER::InsertPoint();
}
  : ^(n=AGGREGATECALL
      {
        VQ_CG_BUILDER& builder = *SCOPE_TOP(TopLevelScope)->builder;
        build = cg::projectionOf(SCOPE_TOP(streamQueryAggregateProjection), $n);
        meta = cgMeta(ctx, $n);
        $aggregatecall::action = SCOPE_TOP(ActionScope)->action;
        $aggregatecall::llvmAction = SCOPE_TOP(ActionScope)->llvmAction;
        $aggregatecall::ip = builder.saveIP();
        cg::enterHidden(builder, build->add, SCOPE_TOP(ActionScope)->action, SCOPE_TOP(ActionScope)->llvmAction);
      }
      expression a=arglist[meta != NULL ? &meta->types : NULL]
    )
    {
      VQ_CG_BUILDER& builder = *SCOPE_TOP(TopLevelScope)->builder;
      const int line = cg::lineOf($n);
      vqz::AggregateTypeView* aggregate = cg::calledAggregate(meta, $n);
      cg::aggregateAdd(cgSite(ctx), *build, aggregate, $a.code, $a.values, line);
      build->add.ip = builder.saveIP();
      SCOPE_TOP(ActionScope)->action = $aggregatecall::action;
      SCOPE_TOP(ActionScope)->llvmAction = $aggregatecall::llvmAction;
      builder.restoreIP($aggregatecall::ip);
      $value = cg::aggregateValue(cgSite(ctx), *build, aggregate, line);
      ++build->calls;
    }
  ;
