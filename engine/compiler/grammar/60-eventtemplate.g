// Event templates: an event type (or 'any') with field constraints in
// parentheses, optionally coassigned to a name. A constraint is a wildcard,
// a range or a relational test, each positional or naming its field.

// "Tick():t;" is a listener that lost its action: it is parsed whole and
// reported, and the ';' belongs to it so the enclosing rule goes on.
eventTemplateCoassign
  : ( eventTemplate COLON probableIdentifier SEMICOLON ) => eventTemplate COLON probableIdentifier SEMICOLON
    {
      pANTLR3_STRING text = $eventTemplate.text;
      com::veloq::zavuvivivu::problem(ctx, $eventTemplate.start,
              std::string("Error following event template '") + (text != NULL ? (const char*)text->chars : "(null)")
                  + "'. Hint: is the action missing?",
              true);
    }
  | eventTemplate ( ( 'as' | COLON )^ probableIdentifier )?
  ;

// The parentheses hold one nesting level: a field value may hold a further
// template through 'all'.
eventTemplate
@declarations { com::veloq::zavuvivivu::NestingGuard nestingGuard(ctx); }
  : ti=typeidentifierOrAny LPAREN eventTemplateFieldList? RPAREN
    -> ^(EVENTTEMPLATE[$ti.start, "EVENTTEMPLATE"] $ti eventTemplateFieldList?)
  ;

typeidentifierOrAny
  : typeidentifier
  | 'any'
  ;

eventTemplateFieldList
  : eventFieldExpression ( COMMA! eventFieldExpression )*
  ;

eventFieldExpression
  : ( asterisk ) => asterisk
  | ( ( probableIdentifier 'in' )? lrange COLON ) => range
  | relational
  ;

asterisk
  : probableIdentifier EQUAL ASTERISK -> ^(NAMEDWILDCARD[$ASTERISK, "NAMEDWILDCARD"] probableIdentifier)
  | ASTERISK -> WILDCARD[$ASTERISK, "WILDCARD"]
  ;

// Either end may use either bracket; the bracket roots that end's bound.
range
  : probableIdentifier 'in' lrange COLON rrange -> ^(NAMEDRANGE[$COLON, "COLON"] probableIdentifier lrange rrange)
  | lrange COLON rrange -> ^(RANGE[$COLON, "RANGE"] lrange rrange)
  ;

lrange
  : ( LBRACKET^ | LPAREN^ ) expression
  ;

rrange
  : expression ( RBRACKET^ | RPAREN^ )
  ;

// A name followed by '<', '>', '=', '<=' or '>=' and a value names its field;
// a leading operator is positional (so a cast cannot begin a positional
// value); anything else is a bare value ('!=' is no field operator, so
// "price != 5" is a bare boolean value).
relational
  : ( probableIdentifier ( LESSTHAN | GREATERTHAN | EQUAL | LESSTHANEQUAL | GREATERTHANEQUAL ) expression ) =>
    id=probableIdentifier
    ( LESSTHAN expression -> ^(NAMEDEVLESSTHAN[$LESSTHAN, "NAMEDEVLESSTHAN"] $id expression)
    | LESSTHANEQUAL expression -> ^(NAMEDEVLESSTHANEQUAL[$LESSTHANEQUAL, "NAMEDEVLESSTHANEQUAL"] $id expression)
    | GREATERTHAN expression -> ^(NAMEDEVGREATERTHAN[$GREATERTHAN, "NAMEDEVGREATERTHAN"] $id expression)
    | GREATERTHANEQUAL expression
      -> ^(NAMEDEVGREATERTHANEQUAL[$GREATERTHANEQUAL, "NAMEDEVGREATERTHANEQUAL"] $id expression)
    | EQUAL expression -> ^(NAMEDEVEQUAL[$EQUAL, "NAMEDEVEQUAL"] $id expression)
    )
  | ( LESSTHAN ) => LESSTHAN expression -> ^(EVLESSTHAN[$LESSTHAN, "EVLESSTHAN"] expression)
  | LESSTHANEQUAL expression -> ^(EVLESSTHANEQUAL[$LESSTHANEQUAL, "EVLESSTHANEQUAL"] expression)
  | GREATERTHAN expression -> ^(EVGREATERTHAN[$GREATERTHAN, "EVGREATERTHAN"] expression)
  | GREATERTHANEQUAL expression -> ^(EVGREATERTHANEQUAL[$GREATERTHANEQUAL, "EVGREATERTHANEQUAL"] expression)
  | EQUAL expression -> ^(EVEQUAL[$EQUAL, "EVEQUAL"] expression)
  | expression -> ^(EVEQUAL[$expression.start, "EVEQUAL"] expression)
  ;

