// Entry rules for texts that are not a whole source: the context and braced
// expression whose type a TypeDeriver derives, one event definition of a Java
// application (ZIvoEventCompiler), and one type name given as text
// (TypeGetter).
//
// None of them opens the `code` scope, so the event declarations they hold
// are never checked against a code source and are never dropped for their
// names; none keeps a damage frame of its own (the package, using, event and
// member rules inside keep theirs).

// Events are moved ahead of members: the checker declares the event types
// before it types the members that may name them.
typeDeriver
  : package? usingDeclaration* ( eventDeclaration | memberdeclaration )* typeDeriverExpression
    -> package? usingDeclaration* eventDeclaration* memberdeclaration* typeDeriverExpression
  ;

// The braced part; whatever follows the closing brace is not looked at. A
// stream query is hung under a SELECT node of no source token, an expression
// under its opening brace.
typeDeriverExpression
  : ( LCURLY 'from' ) => LCURLY streamQuery RCURLY -> ^(SELECT streamQuery)
  | LCURLY^ expression RCURLY!
  ;

// Unlike `code`, keeps a node for the end of input.
soloevent
  : package? usingDeclaration* eventDeclaration EOF
  ;

solotypedeclaration
  : typedeclaration EOF
  ;
