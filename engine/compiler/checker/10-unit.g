// Entry rules of the checker and the namespace rules of a unit: `code`,
// `soloevent`, `typeDeriver`, `package`, `usingDeclaration`; the rules of
// the declarations a unit holds (`monitor`, `eventdeclaration`,
// `aggregateDeclaration`, `memberdeclaration`) with their scopes.
//
// Monitor, event and aggregate declarations are not checked yet: `code` and
// `soloevent` stop before them, and their rules only hold the scopes that
// the lookups read. A type derivation's members are declared as plain
// fields of its owner (annotations are not accepted yet).

// A whole unit: its package and using declarations.
code[vqz::CodeSource* source, vqz::Compiler::NameStoreLog* log]
scope global;
@init { chk::enterUnit(ctx, true, source, log, false); }
  : package? usingDeclaration*
  ;

// One event definition; the event type declared, or null.
soloevent[vqz::CodeSource* source, vqz::Compiler::NameStoreLog* log, bool fieldsOnly] returns [vqz::ZavuvivivuType* type]
scope global;
@init { $type = NULL; chk::enterUnit(ctx, true, source, log, fieldsOnly); }
  : package?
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

// The monitor being declared, and its startup action.
monitor
scope {
  vqz::Monitor* monitorType;
  vqz::ZavuvivivuAction* startupAction;
}
  : 'monitor'
  ;

// Inside an event declaration.
eventdeclaration returns [vqz::ZavuvivivuType* type]
scope { bool marker; }
@init { $type = NULL; }
  : 'event'
  ;

// The aggregate being declared.
aggregateDeclaration
scope {
  vqz::AggregateType* aggregateType;
  vqtl::Vector<std::string>* paramNames;
  vqz::ZavuvivivuType* checkedType;
  bool checkedTypeSet;
}
  : 'aggregate'
  ;

// Inside a field declaration: a field may not hold its owner directly.
memberdeclaration
scope { bool marker; }
@init { if (BACKTRACKING == 0) chk::suppressErrors(ctx, false); }
  : ^(MEMBERDECL t=typedeclaration[false] name=IDENTIFIER) { chk::declareField(ctx, $name, $t.type, false); }
  | ^('wildcard' t=typedeclaration[false] name=IDENTIFIER) { chk::declareField(ctx, $name, $t.type, true); }
  ;
