// The compilation unit: the entry rule `code`, the declarations that stand at
// the top level or inside a monitor, event or aggregate (package, using,
// monitors, events, aggregates, imports, constants, members, annotations),
// the type literals and the heads and bodies of actions.
//
// Damage frames: exactly eight rules keep one (code, package,
// usingDeclaration, monitor, eventDeclaration, aggregateDeclaration,
// memberdeclaration, actionBody). Each opens its frame before it looks at a
// token and closes it in @after, which the generated code runs only when the
// rule ends without a pending syntax error; a rule that ends in an error
// leaves its frame for the next enclosing close to pop. While a syntactic
// predicate is tried nothing is opened, closed or reported.
//
// Rewrites regroup repeated members by kind (the tree walkers rely on the
// order, not on source order): the k-th action prototype and the k-th action
// body of a declaration belong to the same action.

code[com::veloq::zavuvivivu::CodeSource* codeSource]
scope { com::veloq::zavuvivivu::CodeSource* source; }
@init {
  $code::source = codeSource;
  if (BACKTRACKING == 0) com::veloq::zavuvivivu::openDamage(ctx);
}
@after { if (BACKTRACKING == 0) com::veloq::zavuvivivu::closeDamage(ctx, &retval.tree); }
  : BOM!? package? usingDeclaration* ( eventDeclaration | aggregateDeclaration | monitor )* EOF!
  ;

package
@init { if (BACKTRACKING == 0) com::veloq::zavuvivivu::openDamage(ctx); }
@after { if (BACKTRACKING == 0) com::veloq::zavuvivivu::closeDamage(ctx, &retval.tree); }
  : 'package'^ probableIdentifier ( DOT! probableIdentifier )* SEMICOLON!
  ;

usingDeclaration
@init { if (BACKTRACKING == 0) com::veloq::zavuvivivu::openDamage(ctx); }
@after { if (BACKTRACKING == 0) com::veloq::zavuvivivu::closeDamage(ctx, &retval.tree); }
  : u='using' DOT? probableIdentifier ( DOT probableIdentifier )* SEMICOLON
    -> ^($u probableIdentifier+)
  ;

monitor
scope { bool inside; }
@declarations { const char* monitorName = ""; }
@init {
  $monitor::inside = true;
  if (BACKTRACKING == 0) com::veloq::zavuvivivu::openDamage(ctx);
}
@after {
  if (BACKTRACKING == 0) {
    if (SCOPE_TOP(code) != NULL && !SCOPE_TOP(code)->source->mayProduceTerminalName(monitorName)) retval.tree = NULL;
    com::veloq::zavuvivivu::closeDamage(ctx, &retval.tree);
  }
}
  : annotations persistentKeyword? m='monitor' n=probableIdentifier
    { if (BACKTRACKING == 0) monitorName = com::veloq::zavuvivivu::grammarText($n.tree); }
    LCURLY
    ( importPlugin
    | eventDeclaration
    | constantDefinition
    | ( variableDeclarationPredicate ) => variableDeclaration
    | p=actionPrototype actionBody[$p.name]
    )*
    RCURLY
    -> ^($m persistentKeyword? $n importPlugin* constantDefinition* eventDeclaration* actionPrototype*
         variableDeclaration* actionBody* annotations?)
  ;

persistentKeyword
  : 'persistent'
  ;

importPlugin
  : 'import'^ STRING 'as'! probableIdentifier SEMICOLON!
  ;

annotation
  : '@' typeidentifier LPAREN literalArgList RPAREN
    -> ^(ANNOTATION typeidentifier literalArgList?)
  ;

annotations
  : annotation*
  ;

eventDeclaration
@declarations { const char* eventName = ""; }
@init { if (BACKTRACKING == 0) com::veloq::zavuvivivu::openDamage(ctx); }
@after {
  if (BACKTRACKING == 0) {
    if (SCOPE_TOP(code) != NULL && SCOPE_TOP(monitor) == NULL
        && !SCOPE_TOP(code)->source->mayProduceTerminalName(eventName)) {
      retval.tree = NULL;
    }
    com::veloq::zavuvivivu::closeDamage(ctx, &retval.tree);
  }
}
  : annotations e='event' n=probableIdentifier
    { if (BACKTRACKING == 0) eventName = com::veloq::zavuvivivu::grammarText($n.tree); }
    LCURLY
    ( importPlugin
    | constantDefinition
    | wildcardOrNotMemberDeclaration
    | p=actionPrototype actionBody[$p.name]
    )*
    RCURLY
    -> ^($e $n wildcardOrNotMemberDeclaration* importPlugin* constantDefinition* actionPrototype* actionBody*
         annotations?)
  ;

aggregateDeclaration
@declarations { const char* aggregateName = ""; }
@init { if (BACKTRACKING == 0) com::veloq::zavuvivivu::openDamage(ctx); }
@after {
  if (BACKTRACKING == 0) {
    if (SCOPE_TOP(code) != NULL && !SCOPE_TOP(code)->source->mayProduceAggregate(aggregateName)) retval.tree = NULL;
    com::veloq::zavuvivivu::closeDamage(ctx, &retval.tree);
  }
}
  : a='aggregate' aggregateBoundednessQualifier? n=probableIdentifier
    { if (BACKTRACKING == 0) aggregateName = com::veloq::zavuvivivu::grammarText($n.tree); }
    actionParamDefList actionReturn
    LCURLY
    ( importPlugin
    | constantDefinition
    | memberdeclaration
    | p=actionPrototype actionBody[$p.name]
    )*
    RCURLY
    -> ^($a aggregateBoundednessQualifier? $n actionParamDefList actionReturn memberdeclaration* importPlugin*
         constantDefinition* actionPrototype* actionBody*)
  ;

aggregateBoundednessQualifier
  : 'bounded'
  | 'unbounded'
  ;

// Only ever run as a syntactic predicate: tells a variable declaration from
// the other members and statements by its first one or two tokens.
variableDeclarationPredicate
  : 'decimal' | 'float' | 'integer' | 'string' | 'boolean' | 'any'
  | 'sequence' | 'optional' | 'dictionary' | 'action' LESSTHAN | 'stream'
  | DOT? probableIdentifier
  ;

constantDefinition
  : 'constant'^ primitivetypeliteral probableIdentifier ASSIGN! constantExpression SEMICOLON!
  ;

wildcardOrNotMemberDeclaration
  : memberdeclaration
  | wildcardMemberDeclaration
  ;

memberdeclaration
@init { if (BACKTRACKING == 0) com::veloq::zavuvivivu::openDamage(ctx); }
@after { if (BACKTRACKING == 0) com::veloq::zavuvivivu::closeDamage(ctx, &retval.tree); }
  : annotations typedeclaration probableIdentifier s=SEMICOLON
    -> ^(MEMBERDECL[$s, "MEMBERDECL"] typedeclaration probableIdentifier annotations?)
  ;

// No frame of its own: an error in a wildcard member damages the enclosing
// event, which is dropped whole.
wildcardMemberDeclaration
  : annotations w='wildcard' typedeclaration probableIdentifier SEMICOLON
    -> ^($w typedeclaration probableIdentifier annotations?)
  ;

primitivetypeliteral
  : 'decimal' | 'float' | 'integer' | 'string' | 'boolean'
  ;

builtintypeliteral
  : primitivetypeliteral
  | containertypeliteral
  ;

// Each level of type arguments ("sequence" to "stream", T__153 to T__157)
// is one level of nesting; "any" and a named type are none.
containertypeliteral
@declarations { std::optional<com::veloq::zavuvivivu::NestingGuard> typeArguments; }
@init { if (LA(1) >= T__153 && LA(1) <= T__157) typeArguments.emplace(ctx); }
  : 'sequence'^ LESSTHAN! typedeclaration GREATERTHAN!
  | 'optional'^ LESSTHAN! typedeclaration GREATERTHAN!
  | 'dictionary'^ LESSTHAN! typedeclaration COMMA! typedeclaration GREATERTHAN!
  | 'stream'^ LESSTHAN! typedeclaration GREATERTHAN!
  | 'any'
  ;

typedeclaration
  : 'decimal' | 'float' | 'integer' | 'string' | 'boolean' | 'any'
  | objecttypedeclaration
  ;

// As in containertypeliteral, a type with type arguments ("action"
// included) takes one level of nesting.
objecttypedeclaration
@declarations { std::optional<com::veloq::zavuvivivu::NestingGuard> typeArguments; }
@init { if (LA(1) >= T__153 && LA(1) <= T__157) typeArguments.emplace(ctx); }
  : typeidentifier
  | 'sequence'^ LESSTHAN! typedeclaration GREATERTHAN!
  | 'optional'^ LESSTHAN! typedeclaration GREATERTHAN!
  | 'dictionary'^ LESSTHAN! typedeclaration COMMA! typedeclaration GREATERTHAN!
  | 'stream'^ LESSTHAN! typedeclaration GREATERTHAN!
  | actiontypedeclaration
  ;

actiontypedeclaration
  : 'action'^ actionTypeParamDefList actionReturn?
  ;

actionTypeParamDefList
  : l=LESSTHAN ( typedeclaration ( COMMA typedeclaration )* )? GREATERTHAN
    -> ^(ACTION_PARAMS[$l, "ACTION_PARAMS"] typedeclaration*)
  ;

// Returns the action's name (a hash-prefixed name without its "#"), which
// the caller hands to the actionBody that follows; empty for a static action
// written without brackets, which is an error.
actionPrototype returns [const char* name]
@init { $name = ""; }
  : annotations 'static' 'action' n=probableIdentifier actionReturn?
    {
      if (BACKTRACKING == 0) {
        com::veloq::zavuvivivu::problem(ctx, $n.start,
            std::string("Action \"") + com::veloq::zavuvivivu::grammarText($n.start) + "\" should have brackets in declaration", true);
      }
    }
  | annotations a='action' n=probableIdentifier actionReturn?
    { if (BACKTRACKING == 0) $name = com::veloq::zavuvivivu::grammarText($n.tree); }
    -> ^(ACTION_PROTOTYPE[$a, "ACTION_PROTOTYPE"] $n actionReturn? annotations?)
  | annotations s='static'? a='action' n=probableIdentifier actionParamDefList actionReturn?
    { if (BACKTRACKING == 0) $name = com::veloq::zavuvivivu::grammarText($n.tree); }
    -> ^(ACTION_PROTOTYPE[$a, "ACTION_PROTOTYPE"] $s? $n actionParamDefList actionReturn? annotations?)
  ;

actionBody[const char* name]
scope { bool inside; }
@init {
  $actionBody::inside = true;
  if (BACKTRACKING == 0) com::veloq::zavuvivivu::openDamage(ctx);
}
@after { if (BACKTRACKING == 0) com::veloq::zavuvivivu::closeDamage(ctx, &retval.tree); }
  : b=block
    -> ^(ACTION_BODY[$b.stop, "ACTION_BODY"] IDENTIFIER[$b.start, name] $b)
  ;

actionParamDefList
  : l=LPAREN ( actionParamDef ( COMMA actionParamDef )* )? RPAREN
    -> ^(ACTION_PARAMS[$l, "ACTION_PARAMS"] actionParamDef*)
  ;

// The checker expects the name over its type for every parameter.
actionParamDef
  : typedeclaration probableIdentifier
    -> ^(probableIdentifier typedeclaration)
  ;

actionReturn
  : r='returns' typedeclaration
    -> ^(ACTION_RETURN[$r, "ACTION_RETURN"] typedeclaration)
  ;
