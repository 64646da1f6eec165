// The unit and its declarations: the entry rule `code`, `package`,
// `usingNamespace`, `importPlugin`, `monitor` (its initialisation action,
// stack usage and native module), `eventdeclaration`,
// `aggregateDeclaration`, `memberdeclaration`, `annotation`,
// `annotations`. Owner: declarations.
//
// Members are walked in tree order; member, type and annotation rules only
// walk (the checker did their work) and emit nothing. Each declaration has
// a builder of its own for its duration.

// A whole unit: its package and using declarations, then its events,
// aggregates and monitors in source order. Emits nothing of its own. An
// exception that ends the walk leaves no scope record live.
code
@declarations { cg::OnUnwind<pLLVMCodeGenerator> popAll(&cgPopAll, ctx); }
  : package? usingNamespace* ( monitor | eventdeclaration | aggregateDeclaration )*
  ;

package
  : ^('package' IDENTIFIER+)
  ;

usingNamespace
  : ^('using' IDENTIFIER+)
  ;

// Plug-ins were bound by the checker.
importPlugin
  : ^('import' STRING IDENTIFIER)
  ;

// One monitor: its members in tree order, the monitor-level assignments
// making the initialisation action's code (each emitted natively at the
// initialisation action's insertion point, restored before it), then the
// call of onload and the void return.
monitor
scope TopLevelScope, AnonNaming, ActionScope, TryBlockScope;
@declarations {
  VQ_CG_BUILDER builder;
  cg::Code init;
  VQ_CG_BUILDER::InsertPoint saved;
  pANTLR3_BASE_TREE root = NULL;
}
@init {
  root = LT(1);
  $AnonNaming::counter = 1;
  $TopLevelScope::builder = &builder;
  $TopLevelScope::currentObject = NULL;
  $TopLevelScope::statementDepth = 0;
  $TopLevelScope::expressionDepth = 0;
  $ActionScope::action = NULL;
  $ActionScope::llvmAction = NULL;
  $TryBlockScope::exceptionBlock = VQ_CG_BUILDER::BasicBlock();
  $TryBlockScope::exceptionValue = VQ_CG_BUILDER::Value();
}
  : ^('monitor' 'persistent'? name=IDENTIFIER
      {
        $TopLevelScope::currentObject = cgMeta(ctx, $name)->typeObject;
        builder.setCurrentObject($TopLevelScope::currentObject);
        $ActionScope::action = static_cast<vqz::ZavuvivivuAction*>(cgMeta(ctx, root)->object);
        $ActionScope::llvmAction = builder.createAction($ActionScope::action);
        builder.start($ActionScope::llvmAction, cg::lineOf($name));
        saved = builder.saveIP();
      }
      ( variableDeclaration
      | actionPrototype
      | actionBody
      | { if (BACKTRACKING == 0) builder.restoreIP(saved); }
        a=assignment { if (BACKTRACKING == 0) { init.append($a.code); saved = builder.saveIP(); } }
      | importPlugin
      | eventdeclaration
      | constantDefinition
      )*
      annotations
    )
    {
      CgSite site = cgSite(ctx);
      cg::initialisationCode(site, init, saved, cg::lineOf(root));
    }
  ;

// An event type: the code of its actions, then its stack usage and native
// module. No initialisation action.
eventdeclaration
scope TopLevelScope, AnonNaming, TryBlockScope;
@declarations { VQ_CG_BUILDER builder; }
@init {
  $AnonNaming::counter = 1;
  $TopLevelScope::builder = &builder;
  $TopLevelScope::currentObject = NULL;
  $TopLevelScope::statementDepth = 0;
  $TopLevelScope::expressionDepth = 0;
  $TryBlockScope::exceptionBlock = VQ_CG_BUILDER::BasicBlock();
  $TryBlockScope::exceptionValue = VQ_CG_BUILDER::Value();
}
  : ^('event' name=IDENTIFIER
      {
        $TopLevelScope::currentObject = cgMeta(ctx, $name)->typeObject;
        builder.setCurrentObject($TopLevelScope::currentObject);
      }
      ( memberdeclaration | actionPrototype | actionBody | importPlugin | constantDefinition )*
      annotations
    )
    { cg::concludeDeclaration($TopLevelScope::currentObject); }
  ;

// An aggregate written in ROZ: the code of its actions, then its stack
// usage and native module. The window kind may be left out.
aggregateDeclaration
scope TopLevelScope, AnonNaming;
@declarations { VQ_CG_BUILDER builder; }
@init {
  $AnonNaming::counter = 1;
  $TopLevelScope::builder = &builder;
  $TopLevelScope::currentObject = NULL;
  $TopLevelScope::statementDepth = 0;
  $TopLevelScope::expressionDepth = 0;
}
  : ^('aggregate' ( 'bounded' | 'unbounded' )? name=IDENTIFIER
      {
        $TopLevelScope::currentObject = cgMeta(ctx, $name)->typeObject;
        builder.setCurrentObject($TopLevelScope::currentObject);
      }
      ^(ACTION_PARAMS ( ^(IDENTIFIER typedeclaration) )*)
      ^(ACTION_RETURN typedeclaration)
      ( memberdeclaration | actionPrototype | actionBody | importPlugin | constantDefinition )*
    )
    { cg::concludeDeclaration($TopLevelScope::currentObject); }
  ;

memberdeclaration
  : ^(( MEMBERDECL | 'wildcard' ) typedeclaration IDENTIFIER annotation*)
  ;

annotations
  : annotation*
  ;

// Annotation values are constants the checker made: their code is
// dropped.
annotation
scope { void* marker; }
  : ^(ANNOTATION typeidentifier constantExpression*)
  ;
