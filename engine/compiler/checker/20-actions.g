// Action declarations and bodies: `actionPrototype` (an action of the
// monitor, event type or aggregate being declared, with its implicit
// `self` and the checks of the actions the runtime calls by name),
// `actionParamDefList`, `actionReturn`, and `actionBody` (a body bound to
// its action, with the action's generic companion and the parameters as
// the outermost block's initialised locals). The C++ of these rules:
// CheckerActions.cpp.
//
// What the rest of the checker calls (keep these signatures):
//   actionParamDefList[vqtl::Vector<std::string>* names, vqtl::Vector<vqz::ZavuvivivuType*>* types]
//     appends each parameter that is not a duplicate to both vectors
//   actionReturn returns [vqz::ZavuvivivuType* type]

// One action declaration of the TopLevelScope owner.
actionPrototype
@declarations {
  vqtl::Vector<std::string> names;
  vqtl::Vector<vqz::ZavuvivivuType*> types;
  vqz::ZavuvivivuType* returnType = NULL;
  bool isStatic = false;
  bool noSelf = true;
}
@init { if (BACKTRACKING == 0) chk::suppressErrors(ctx, false); }
  : ^(p=ACTION_PROTOTYPE ( 'static' { isStatic = true; } )? name=IDENTIFIER
      { noSelf = chk::implicitSelf(ctx, $name, isStatic, names, types); }
      actionParamDefList[&names, &types]? ( r=actionReturn { returnType = $r.type; } )? a=annotations
    )
    { chk::declareAction(ctx, $p, $name, returnType, names, types, noSelf, $a.list); }
  ;

// The parameters of an action or an aggregate, each name over its type.
actionParamDefList[vqtl::Vector<std::string>* names, vqtl::Vector<vqz::ZavuvivivuType*>* types]
  : ^(ACTION_PARAMS ( ^(n=IDENTIFIER t=typedeclaration[false]) { chk::addParameter(ctx, $n, $t.type, *names, *types); } )* )
  ;

// An action's return type (also of an action type).
actionReturn returns [vqz::ZavuvivivuType* type]
@init { $type = BACKTRACKING == 0 ? chk::errorType() : NULL; }
  : ^(ACTION_RETURN t=typedeclaration[true]) { $type = $t.type; }
  ;

// The body of the owner's action of that name (the error action when there
// is none). Its outermost block shares the map that holds the parameters,
// so a local named like a parameter is declared twice.
actionBody
scope { bool marker; }
scope ActionScope, LocalInitialisedVars, LocalScope;
@declarations {
  chk::LocalNames bodyLocals;
  vqtl::BitSet bodyInitialised;
  unsigned status = 0;
}
@init {
  chk::enterAction(ctx, chk::errorAction());
  $LocalInitialisedVars::initialised = &bodyInitialised;
  $LocalScope::locals = &bodyLocals;
}
  : ^(b=ACTION_BODY name=IDENTIFIER { chk::enterActionBody(ctx, $b, $name, bodyInitialised, bodyLocals); }
      s=block[false] { status = $s.status; }
    )
    { chk::concludeActionBody(ctx, $b, status); }
  ;
