// Statements: the dispatch of one statement of an action body, the simple
// keyword statements, assignments, blocks, try/catch, listeners and the
// conditionals. None of these rules opens a damage frame; blocks, "else" and
// single-statement listener actions guard the nesting depth, because each
// recurses once per level of source.

// One statement. The alternatives are tried in this order, and the order is
// what makes the forms unambiguous: an expression followed by ":=" is an
// assignment, a name followed by "=" is the first hint form (even where the
// whole statement would also be a comparison), an expression followed by ";"
// is an expression statement, a type and a name followed by "=" the second
// hint form, and whatever is left over that begins with a name is a variable
// declaration (which then reports its own syntax error).
statement
  : listener
  | (lookup ASSIGN)=> assignment
  | spawn SEMICOLON!
  | emit SEMICOLON!
  | route SEMICOLON!
  | enqueue SEMICOLON!
  | sendto SEMICOLON!
  | print SEMICOLON!
  | log SEMICOLON!
  | die SEMICOLON!
  | ifthen
  | whiledo
  | (probableIdentifier EQUAL)=> probableIdentifier EQUAL expression SEMICOLON
      {
        com::veloq::zavuvivivu::problem(ctx, $probableIdentifier.start,
            "Error in statement. Hint: use ':=' for assignment. The '=' operator is used for comparison", true);
      }
  | (expression SEMICOLON)=> expression SEMICOLON!
  | return_ SEMICOLON!
  | break_ SEMICOLON!
  | continue_ SEMICOLON!
  | forSequence
  | tryCatchBlock
  | block
  | (typedeclaration probableIdentifier EQUAL)=> typedeclaration probableIdentifier EQUAL expression SEMICOLON
      {
        com::veloq::zavuvivivu::problem(ctx, $probableIdentifier.start,
            "Error in statement. Hint: use ':=' for assignment. The '=' operator is used for comparison", true);
      }
  | ifpresent
  | switchStatement
  | (variableDeclarationPredicate)=> variableDeclaration
  | throwStatement SEMICOLON!
  ;

die : 'die' ;

break_ : 'break' ;

continue_ : 'continue' ;

print : 'print'^ expression ;

// The level after "at" is any name: the checker judges it, not the parser.
log : 'log'^ expression ( 'at'! probableIdentifier )? ;

// The left side is any expression; the checker decides whether it can be
// assigned to. The listener form has no semicolon of its own: the listener
// ends with its action or its own semicolon.
assignment
  : (lookup ASSIGN listenerPredicate)=> lookup ASSIGN^ listener
  | lookup ASSIGN^ expression SEMICOLON!
  ;

// Each block is one level of nesting: a client's deeply nested text is refused
// before the recursion can exhaust the compiler thread's stack.
block
@declarations { com::veloq::zavuvivivu::NestingGuard nestingGuard(ctx); }
  : LCURLY statement* RCURLY -> ^(BLOCK[$LCURLY, "BLOCK"] statement*)
  ;

// TRY and CATCH carry no position of their own; the checker expects CATCH's
// first child to be the name with the declared type as its only child.
tryCatchBlock
  : 'try' block catchClause -> ^(TRY["TRY"] block catchClause)
  ;

catchClause
  : 'catch' LPAREN typedeclaration probableIdentifier RPAREN block
      -> ^(CATCH["CATCH"] ^(probableIdentifier typedeclaration) block)
  ;

// A listener needs an action to belong to, also when it initialises a
// variable; one inside another listener's action is inside the same action.
listener
  : ( on | streamListener )
      {
        if (SCOPE_TOP(actionBody) == NULL)
          com::veloq::zavuvivivu::problem(ctx, $start, "Listeners may only be created inside actions", true);
      }
  ;

// Only ever run inside syntactic predicates, to end them: "on" alone, or a
// whole stream listener, action block included.
listenerPredicate
  : 'on'
  | streamListener
  ;

// Three forms, tried in order: no action (an error, parsed in full so the
// parse goes on), a named action ("#" kept as written), an embedded action.
on
  : ('on' eventexpr SEMICOLON)=> o='on' eventexpr SEMICOLON
      { com::veloq::zavuvivivu::problem(ctx, $o, "'on' statement does not have an action", true); }
  | ('on' eventexpr probableIdentifier SEMICOLON)=> o='on' eventexpr probableIdentifier SEMICOLON
      -> ^(OLD_STYLE_ON[$o, "on"] eventexpr ACTION_ID[$probableIdentifier.start, $probableIdentifier.text->chars])
  | 'on'^ eventexpr anonymousEmbeddedAction
  ;

// A single-statement action gets the same shape as a block of one statement.
// That statement can itself be a listener with a single-statement action, so
// such a chain recurses once per listener without ever opening a block: each
// single-statement action is one level of nesting (a block action counts
// through its block).
anonymousEmbeddedAction
@declarations { std::optional<com::veloq::zavuvivivu::NestingGuard> statementAction; }
@init { if (LA(1) != LCURLY) statementAction.emplace(ctx); }
  : (LCURLY)=> block -> ^(LISTENER_ACTION[$block.stop, "LISTENER_ACTION"] block)
  | statement
      -> ^(LISTENER_ACTION[$statement.start, "LISTENER_ACTION"] ^(BLOCK[$statement.start, "BLOCK"] statement?))
  ;

anonymousEmbeddedStreamAction
  : block -> ^(LISTENER_ACTION[$block.stop, "LISTENER_ACTION"] block)
  ;

// An assignment where the condition belongs is parsed in full and reported
// with a hint; the else of a chain binds to the innermost "if".
ifthen
  : ('if' assignment)=> i='if' assignment block
      {
        com::veloq::zavuvivivu::problem(ctx, $i,
            "Error in 'if' statement. Hint: use if <variable> = <value>, not ':='", true);
      }
  | 'if' expression 'then'? block elseclause? -> ^('if' expression block elseclause?)
  ;

// Each "else" is one level of nesting: an "else if" chain recurses per link.
elseclause
@declarations { com::veloq::zavuvivivu::NestingGuard nestingGuard(ctx); }
  : 'else'^ ( block | ifthen )
  ;

ifpresent
  : i='ifpresent' ifpresentArg ( COMMA ifpresentArg )* block ifpresentelseclause?
      -> ^(IFPRESENT[$i, "IFPRESENT"] ifpresentArg+ block ifpresentelseclause?)
  ;

// A value bound by "as"; a variable tested for a type (its name stands both
// as the cast value and as the bound name); a bare name bound to itself; a
// dotted name without "as" (reported at the name; the whole expression is
// taken, so that the block after it parses as a block and the mistake is
// the only problem); a name followed by anything else (left to fail in
// ifpresent).
ifpresentArg
  : (expression 'as')=> expression 'as' probableIdentifier
      -> ^(IFPRESENT_INI[$expression.start, "IFPRESENT_INI"] expression probableIdentifier)
  | LESSTHAN typedeclaration GREATERTHAN probableIdentifier
      -> ^(IFPRESENT_INI[$probableIdentifier.start, "IFPRESENT_INI"]
             ^(CAST_TO["CAST_TO"] typedeclaration probableIdentifier) probableIdentifier)
  | (probableIdentifier ( LCURLY | COMMA ))=> probableIdentifier
      -> ^(IFPRESENT_INI[$probableIdentifier.start, "IFPRESENT_INI"]
             probableIdentifier IDENTIFIER[$probableIdentifier.start, $probableIdentifier.text->chars])
  | (probableIdentifier DOT)=> dotted=expression
      {
        com::veloq::zavuvivivu::problem(ctx, $dotted.start,
            "Expression must be followed by 'as <identifier>'", true);
      }
  | (probableIdentifier)=> probableIdentifier
  ;
