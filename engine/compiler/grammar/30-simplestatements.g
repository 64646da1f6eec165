// Simple and loop statements: switch, while, for, the else branch of
// ifpresent, the statements that hand an event or a value onwards (spawn,
// emit, route, enqueue, send), return, throw, and variable declarations.
//
// Two common slips are parsed as whole forms and reported with a hint instead
// of a bare syntax error: a switch over an expression that is not a simple
// name and has no 'as' name, and a while condition written as an assignment.

ifpresentelseclause
@declarations { com::veloq::zavuvivivu::NestingGuard nestingGuard(ctx); }
  : 'else'^ block
  ;

// Case and default clauses may come in any order; the tree lists the cases
// first, then the defaults, each in source order. Which clause sets are legal
// is the checker's decision.
switchStatement
  : 'switch' LPAREN switchArg RPAREN LCURLY ( caseClause | defaultClause )* RCURLY
    -> ^('switch' switchArg caseClause* defaultClause*)
  ;

// The switch subject: "e as v" binds v; a simple name is both the value and
// the bound name; anything else is kept but needs 'as'.
switchArg
  : ( expression 'as' ) => ex=expression 'as' v=probableIdentifier
    -> ^(IFPRESENT_INI[$ex.start, "IFPRESENT_INI"] $ex $v)
  | ( probableIdentifier RPAREN ) => i=probableIdentifier
    -> ^(IFPRESENT_INI[$i.start, "IFPRESENT_INI"] $i IDENTIFIER[$i.start, com::veloq::zavuvivivu::grammarText($i.tree, "")])
  | e=expression
    { com::veloq::zavuvivivu::problem(ctx, $e.start, "Use 'as' with switch expression if expression is not a simple identifier.e.g. use 'switch(evt.field as varName)'", true); }
  ;

caseClause
  : 'case' typedeclaration COLON block -> ^('case' typedeclaration block)
  ;

defaultClause
  : 'default' COLON block -> ^('default' block)
  ;

// "while x := v; { ... }" is parsed whole and reported; its three trees stay
// side by side without a root so the parse goes on.
whiledo
  : ( 'while' assignment ) => w='while' assignment block
    { com::veloq::zavuvivivu::problem(ctx, $w, "Error in 'while' statement. Hint: use while <variable> = <value>, not ':='", true); }
  | 'while'^ expression block
  ;

forSequence
  : 'for'^ lookup 'in'! expression block
  ;

spawn
  : 'spawn'^ probableIdentifier ( LPAREN! argList RPAREN! )? ( 'to' expression )?
  ;

emit
  : 'emit'^ expression ( 'to' expression )?
  ;

route
  : 'route' expression -> ^('route' expression)
  ;

enqueue
  : 'enqueue'^ expression ( 'to'! expression )?
  ;

sendto
  : 'send'^ expression 'to'! expression
  ;

return_
  : 'return'^ expression?
  ;

throwStatement
  : 'throw'^ expression
  ;

// A declaration yields sibling subtrees, never one root: the VARIABLEDECL
// with the type and every declared name, then one ASSIGNINIT per initialised
// name. The listener form ("listener l := on A() {...}") declares exactly one
// name and ends with the listener itself.
variableDeclaration
  : ( typedeclaration probableIdentifier ASSIGN listenerPredicate ) =>
    typedeclaration i=probableIdentifier ASSIGN listener
    -> ^(VARIABLEDECL[$i.start, "VARIABLEDECL"] typedeclaration $i)
       ^(ASSIGNINIT["ASSIGNINIT"] IDENTIFIER[$i.start, com::veloq::zavuvivivu::grammarText($i.tree, "")] listener)
  | typedeclaration i=probableIdentifier ( variableInit[com::veloq::zavuvivivu::grammarText($i.tree, "")] )?
    ( COMMA j=probableIdentifier ( variableInit[com::veloq::zavuvivivu::grammarText($j.tree, "")] )? )* s=SEMICOLON
    -> ^(VARIABLEDECL[$s, "VARIABLEDECL"] typedeclaration probableIdentifier+) variableInit*
  ;

// The initialiser of the named variable: ASSIGNINIT over a copy of the name
// and the value, at the ':='.
variableInit[const char* name]
  : a=ASSIGN expression
    -> ^(ASSIGNINIT[$a, "ASSIGNINIT"] IDENTIFIER[$a, name] expression)
  ;
