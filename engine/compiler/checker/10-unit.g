// Entry rules of the checker and the namespace rules of a unit: `code`,
// `soloevent`, `typeDeriver`, `package`, `usingDeclaration`; the rules of
// the declarations a unit holds (`monitor`, `importPlugin`,
// `eventdeclaration`, `aggregateDeclaration`, `memberdeclaration`) and the
// annotations written before them (`annotation`, `annotations`).
//
// Changed signature: `memberdeclaration` returns the index slots its field
// takes (`unsigned slots`); callers that do not count them ignore it.
//
// The C++ of these rules: CheckerMonitors.cpp (monitors, imports),
// CheckerDeclarations.cpp (events, aggregates, fields, annotations).

// A whole unit: its package and using declarations, then its events,
// aggregates and monitors in source order.
code[vqz::CodeSource* source, vqz::Compiler::NameStoreLog* log]
scope global;
@init { chk::enterUnit(ctx, true, source, log, false); }
  : package? usingDeclaration* ( eventdeclaration | aggregateDeclaration | monitor )*
  ;

// One event definition; the event type declared (the existing one when the
// definition re-declares it), or null.
soloevent[vqz::CodeSource* source, vqz::Compiler::NameStoreLog* log, bool fieldsOnly] returns [vqz::ZavuvivivuType* type]
scope global;
@init { $type = NULL; chk::enterUnit(ctx, true, source, log, fieldsOnly); }
  : package? usingDeclaration* e=eventdeclaration { $type = $e.type; }
  ;

// A type-derivation request: its context, then the braced expression,
// whose result is the request's (the error type until it is checked), or
// the braced stream query, whose item type is (the error type when the
// query yields no stream).
typeDeriver[vqz::Compiler::NameStoreLog* log] returns [vqz::ExpressionResult r]
scope global, TopLevelScope, ActionScope, LocalScope, LocalInitialisedVars;
@declarations {
  chk::LocalNames requestLocals;
  vqtl::BitSet requestInitialised;
}
@init {
  chk::enterUnit(ctx, true, NULL, log, false);
  $TopLevelScope::owner = NULL;
  chk::enterAction(ctx, NULL);
  $LocalScope::locals = &requestLocals;
  $LocalInitialisedVars::initialised = &requestInitialised;
}
  : package? { chk::makeTypeDeriverOwner(ctx); }
    usingDeclaration* memberdeclaration*
    ( ^(SELECT q=streamQuery) { $r = chk::selectRequestResult($q.r); }
    | ^(LCURLY e=expression) { $r = $e.r; }
    )
  ;

// Enters (and makes) the unit's namespace, one name part at a time.
package
@init { if (BACKTRACKING == 0) chk::suppressErrors(ctx, false); }
  : ^('package' ( part=IDENTIFIER { chk::enterPackagePart(ctx, $part); } )+ )
  ;

// Makes a type or aggregate family of another namespace visible by its
// short name for the rest of the unit.
usingDeclaration
@declarations { std::vector<pANTLR3_BASE_TREE> parts; }
@init { if (BACKTRACKING == 0) chk::suppressErrors(ctx, false); }
  : ^('using' ( part=IDENTIFIER { parts.push_back($part); } )+ ) { chk::useDeclaration(ctx, parts); }
  ;

// One monitor: made and listed in the log at its name, before its body;
// its lifecycle actions found once every action is declared; activated
// (and made persistable when persistent) after the whole declaration.
monitor
scope {
  vqz::Monitor* monitorType;
  vqz::ZavuvivivuAction* startupAction;
}
scope TopLevelScope;
@declarations { bool persistent = false; }
@init {
  $monitor::monitorType = NULL;
  $monitor::startupAction = NULL;
  $TopLevelScope::owner = NULL;
  if (BACKTRACKING == 0) {
    persistent = chk::assumePersistent();
    chk::suppressErrors(ctx, false);
  }
}
  : ^(m='monitor' ( 'persistent' { persistent = true; } )? name=IDENTIFIER
      { chk::declareMonitor(ctx, $m, $name, persistent); }
      importPlugin* constantDefinition* eventdeclaration* actionPrototype*
      { chk::monitorActionsDeclared(ctx, $name); }
      ( variableDeclaration assignment* )* actionBody*
      a=annotations
    )
    { chk::concludeMonitor(ctx, $name, persistent, $a.list); }
  ;

// A plug-in bound to an alias: a constant of the enclosing type.
importPlugin
  : ^('import' s=STRING alias=IDENTIFIER) { chk::importPlugin(ctx, $s, $alias); }
  ;

// One annotation: its value, empty when its type or arguments are wrong.
annotation returns [std::shared_ptr<vqz::EPLAnnotation> value]
@declarations {
  vqtl::Vector<vqz::ZavuvivivuType*> argTypes;
  std::vector<vqz::ZavuvivivuValue> args;
}
  : ^(ANNOTATION t=typeidentifier
      ( c=constantExpression { if (BACKTRACKING == 0) { argTypes.add($c.type); args.push_back($c.value); } } )*
      { if (BACKTRACKING == 0) $value = chk::annotationValue(ctx, $t.object, $t.first, argTypes, args); }
    )
  ;

// The values of a run of annotations, in source order.
annotations returns [chk::Annotations list]
  : ( a=annotation { if (BACKTRACKING == 0 && $a.value) $list.push_back($a.value); } )*
  ;

// An event type, top level or nested in a monitor. A re-declaration of a
// visible event builds a temporary type only to check it against the
// existing one, which is returned.
eventdeclaration returns [vqz::ZavuvivivuType* type]
scope { bool marker; }
scope TopLevelScope;
@declarations {
  chk::EventDeclaration declared;
  unsigned slots = 0;
}
@init {
  $type = NULL;
  $TopLevelScope::owner = NULL;
}
  : ^('event' name=IDENTIFIER { chk::declareEvent(ctx, $name, declared); }
      ( f=memberdeclaration { slots += $f.slots; } )*
      { chk::eventFieldsDeclared(ctx, $name, declared, slots); }
      importPlugin* constantDefinition* actionPrototype* actionBody*
      a=annotations { chk::annotateEvent(ctx, $name, declared, $a.list); }
    )
    { $type = chk::concludeEvent(ctx, $name, declared); }
  ;

// An aggregate function written in ROZ: its family and its type, made once
// the signature and the return type are known, activated after the bodies.
aggregateDeclaration
scope {
  vqz::AggregateTypeView* aggregateType;
  vqtl::Vector<std::string>* paramNames;
  vqz::ZavuvivivuType* checkedType;
  bool checkedTypeSet;
}
scope TopLevelScope;
@declarations {
  vqtl::Vector<std::string> names;
  vqtl::Vector<vqz::ZavuvivivuType*> types;
  chk::WindowKind kind = chk::WindowKind::either;
}
@init {
  $aggregateDeclaration::aggregateType = NULL;
  $aggregateDeclaration::paramNames = &names;
  $aggregateDeclaration::checkedType = NULL;
  $aggregateDeclaration::checkedTypeSet = false;
  $TopLevelScope::owner = NULL;
  if (BACKTRACKING == 0) chk::suppressErrors(ctx, false);
}
  : ^('aggregate' ( 'bounded' { kind = chk::WindowKind::bounded; } | 'unbounded' { kind = chk::WindowKind::unbounded; } )?
      name=IDENTIFIER actionParamDefList[&names, &types] r=actionReturn
      { chk::declareAggregate(ctx, $name, types, kind, $r.type); }
      memberdeclaration* importPlugin* constantDefinition* actionPrototype* actionBody*
      { chk::concludeAggregate(ctx, $name); }
    )
  ;

// One field of an event type, an aggregate or a type-derivation request;
// the index slots it takes (counted also when it is not added).
memberdeclaration returns [unsigned slots]
scope { bool marker; }
@declarations { bool wildcard = false; }
@init {
  $slots = 0;
  if (BACKTRACKING == 0) chk::suppressErrors(ctx, false);
}
  : ( ^(MEMBERDECL t=typedeclaration[false] name=IDENTIFIER a=annotations)
    | ^('wildcard' t=typedeclaration[false] name=IDENTIFIER a=annotations) { wildcard = true; }
    )
    { $slots = chk::declareField(ctx, $name, $t.type, wildcard, $a.list); }
  ;
