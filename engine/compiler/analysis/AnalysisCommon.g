// The common analysis tree grammar: the shapes of a checked tree that both
// analysis walkers follow. It has no header of its own: the build puts it
// after a walker's own grammar (cmake/Antlr3Compose.cmake), renaming every
// rule the walker defines itself to super_<rule>; references here keep the
// plain name and so reach the walker's version. The rules take no argument,
// return nothing and run no action besides the nesting guard of the rules
// that recurse once per tree level.
//
// Layout convention the composition relies on: a rule's name starts its
// line, every other line of a rule is indented or starts with ':', '|',
// ';' or '@'.

// --- compilation unit and declarations ---

code
  : package? usingNamespace* ( monitor | eventdeclaration | aggregateDeclaration )*
  ;

package
  : ^('package' IDENTIFIER+)
  ;

usingNamespace
  : ^('using' IDENTIFIER+)
  ;

importPlugin
  : ^('import' STRING IDENTIFIER)
  ;

monitor
  : ^('monitor' 'persistent'? IDENTIFIER
      ( importPlugin | constantDefinition | eventdeclaration | variableDeclaration | assignment
      | actionPrototype | actionBody )*
      annotations
    )
  ;

eventdeclaration
  : ^('event' IDENTIFIER
      ( importPlugin | constantDefinition | memberdeclaration | actionPrototype | actionBody )*
      annotations
    )
  ;

aggregateDeclaration
  : ^('aggregate' ( 'bounded' | 'unbounded' )? IDENTIFIER ^(ACTION_PARAMS ( ^(IDENTIFIER typedeclaration) )*)
      ^(ACTION_RETURN typedeclaration)
      ( importPlugin | constantDefinition | memberdeclaration | actionPrototype | actionBody )*
    )
  ;

memberdeclaration
  : ^(MEMBERDECL typedeclaration IDENTIFIER annotations)
  | ^('wildcard' typedeclaration IDENTIFIER annotations)
  ;

annotations
  : annotation*
  ;

annotation
  : ^(ANNOTATION typeidentifier constantExpression*)
  ;

constantDefinition
  : ^('constant' primitivetypeliteral IDENTIFIER constantExpression)
  ;

variableDeclaration
  : ^(VARIABLEDECL typedeclaration IDENTIFIER+)
  ;

// --- types ---

typedeclaration
@declarations { vqa::NestingGuard nesting; }
  : 'decimal' | 'float' | 'integer' | 'string' | 'boolean' | 'any'
  | objecttypedeclaration
  ;

objecttypedeclaration
  : sequencetype
  | optionaltype
  | dictionarytype
  | actiontype
  | streamtype
  | typeidentifier
  ;

sequencetype
  : ^('sequence' typedeclaration)
  ;

optionaltype
  : ^('optional' typedeclaration)
  ;

dictionarytype
  : ^('dictionary' typedeclaration typedeclaration)
  ;

streamtype
  : ^('stream' typedeclaration)
  ;

actiontype
  : ^('action' actionTypeParams actionTypeReturn?)
  ;

actionTypeParams
  : ^(ACTION_PARAMS typedeclaration*)
  ;

actionTypeReturn
  : ^(ACTION_RETURN typedeclaration)
  ;

// --- action heads and bodies ---

actionPrototype
  : ^(ACTION_PROTOTYPE 'static'? IDENTIFIER ( ^(ACTION_PARAMS ( ^(IDENTIFIER typedeclaration) )*) )?
      ( ^(ACTION_RETURN typedeclaration) )? annotations)
  ;

actionBody
  : ^(ACTION_BODY IDENTIFIER block)
  ;

block
  : ^(BLOCK statement*)
  ;

// --- statements ---

statement
@declarations { vqa::NestingGuard nesting; }
  : assignment
  | ifthen
  | ifpresent
  | whiledo
  | spawn
  | emit
  | route
  | enqueue
  | sendto
  | block
  | switchStatement
  | print
  | log
  | die
  | return_
  | break_
  | continue_
  | exprstatement
  | forSequence
  | variableDeclaration
  | tryCatchBlock
  | throwStatement
  ;

assignment
  : ^(ASSIGN lvalue expression)
  ;

ifthen
  : ^('if' expression block elseclause?)
  ;

elseclause
@declarations { vqa::NestingGuard nesting; }
  : ^('else' ( block | ifthen ))
  ;

ifpresent
  : ^(IFPRESENT ( ^(IFPRESENT_INI expression IDENTIFIER) )+ block ifpresentelseclause?)
  ;

ifpresentelseclause
  : ^('else' block)
  ;

switchStatement
  : ^('switch' ^(IFPRESENT_INI expression IDENTIFIER) caseClause* defaultClause?)
  ;

caseClause
  : ^('case' typedeclaration block)
  ;

defaultClause
  : ^('default' block)
  ;

whiledo
  : ^('while' expression block)
  ;

forSequence
  : ^('for' lvalue expression block)
  ;

tryCatchBlock
  : ^(TRY tryblock catchclause)
  ;

tryblock
  : block
  ;

catchclause
  : ^(CATCH ^(IDENTIFIER typedeclaration) block)
  ;

throwStatement
  : ^('throw' expression)
  ;

print
  : ^('print' expression)
  ;

log
  : ^('log' expression IDENTIFIER?)
  | ^(LOGIF expression IDENTIFIER?)
  ;

die
  : 'die'
  ;

break_
  : 'break'
  ;

continue_
  : 'continue'
  ;

// The forms of spawn, enqueue and return are told apart by the next node
// after their parts, never by trying a form: a trial would walk the parts
// once more per form at every level of nesting.
spawn
  : ^('spawn' IDENTIFIER arglist ( 'to' expression )?)
  ;

emit
  : ^('emit' expression ( 'to' expression )?)
  ;

route
  : ^('route' expression)
  ;

enqueue
  : ^('enqueue' expression expression?)
  ;

sendto
  : ^('send' expression expression)
  ;

return_
  : ^('return' expression)
  | 'return'
  ;

exprstatement
  : expression
  ;

// --- displays ---

sequenceDisplay
  : ^(SEQUENCE_DISPLAY expression*)
  ;

dictionaryDisplay
  : ^(DICTIONARY_DISPLAY keyItem*)
  ;

keyItem
  : ^(COLON expression expression)
  ;

anyDisplay
  : ^('any' typedeclaration expression)
  | ^('any' LPAREN)
  ;

// --- listeners and event expressions ---

on
  : ^(( OLD_STYLE_ON | 'on' ) topLevelEventExpression ( listenerAction | ACTION_ID ))
  ;

topLevelEventExpression
  : ( ^('all' eventTemplateCoassign) )=> onAllOptimisation
  | ( ^('all' waitTimer) )=> onAllWaitOptimisation
  | eventExpression
  ;

onAllOptimisation
  : ^('all' eventTemplateCoassign)
  ;

onAllWaitOptimisation
  : ^('all' waitTimer)
  ;

eventExpression
@declarations { vqa::NestingGuard nesting; }
  : ^(FOLLOWBY eventExpression eventExpression)
  | ^('or' eventExpression eventExpression)
  | ^('xor' eventExpression eventExpression)
  | ^('and' eventExpression eventExpression)
  | ^('all' eventExpression)
  | ^('not' eventExpression)
  | eventTemplateCoassign
  | timer
  | unmatched
  | completed
  ;

timer
  : waitTimer
  | within
  | at
  ;

within
  : ^('within' eventExpression expression)
  ;

waitTimer
  : ^('wait' expression)
  ;

at
  : ^('at' atField atField atField atField atField atField?)
  ;

atField
  : ^(AT_FIELD ( atExpr | atDivisor | atRange | atWildcard )+)
  ;

atExpr
  : ^(AT_EXPR expression)
  ;

atDivisor
  : ^(AT_DIVISOR expression)
  ;

atRange
  : ^(AT_RANGE expression expression)
  ;

atWildcard
  : AT_WILDCARD
  ;

unmatched
  : ^('unmatched' eventTemplateCoassign)
  ;

completed
  : ^('completed' eventTemplateCoassign)
  ;

eventTemplateCoassign
  : ^(( COLON | 'as' ) eventTemplate IDENTIFIER)
  | eventTemplate
  ;

eventTemplate
  : ^(EVENTTEMPLATE typeidentifierOrAny eventFieldExpression*)
  ;

eventFieldExpression
  : WILDCARD
  | ^(NAMEDWILDCARD IDENTIFIER)
  | range
  | ^(EVEQUAL expression)
  | ^(NAMEDEVEQUAL IDENTIFIER expression)
  | ^(EVLESSTHAN expression)
  | ^(NAMEDEVLESSTHAN IDENTIFIER expression)
  | ^(EVLESSTHANEQUAL expression)
  | ^(NAMEDEVLESSTHANEQUAL IDENTIFIER expression)
  | ^(EVGREATERTHAN expression)
  | ^(NAMEDEVGREATERTHAN IDENTIFIER expression)
  | ^(EVGREATERTHANEQUAL expression)
  | ^(NAMEDEVGREATERTHANEQUAL IDENTIFIER expression)
  ;

range
  : ^(RANGE lrange rrange)
  | ^(NAMEDRANGE IDENTIFIER lrange rrange)
  ;

lrange
  : ^(LBRACKET expression)
  | ^(LPAREN expression)
  ;

rrange
  : ^(RBRACKET expression)
  | ^(RPAREN expression)
  ;

// --- expressions ---

expression
@declarations { vqa::NestingGuard nesting; }
  : ^('or' expression expression)
  | ^('xor' expression expression)
  | ^('and' expression expression)
  | ^('not' expression)
  | ^(LSHIFT expression expression)
  | ^(RSHIFT expression expression)
  | ^(LESSTHAN expression expression)
  | ^(LESSTHANEQUAL expression expression)
  | ^(GREATERTHAN expression expression)
  | ^(GREATERTHANEQUAL expression expression)
  | ^(NOTEQUAL expression expression)
  | ^(EQUAL expression expression)
  | ^(PLUS expression expression)
  | ^(MINUS expression expression)
  | ^(ASTERISK expression expression)
  | ^(DIV expression expression)
  | ^(MOD expression expression)
  | ( constantExpression )=> constantExpression
  | ^(UNARY_MINUS expression)
  | ^(UNARY_PLUS expression)
  | ^(CAST_TO typedeclaration expression)
  | rvalue
  | currentTime
  | constructor
  | methodcall
  | selfcall
  | othercall
  | dynamiccall
  | defaultconstructor
  | groupKey
  | aggregatecall
  | builtintypeliteral
  | self
  | on
  | streamListener
  | streamQuery
  | eventExprToStream
  | sequenceDisplay
  | dictionaryDisplay
  | anyDisplay
  ;

constantExpression
  : 'false'
  | 'true'
  | FLOAT
  | ^(UNARY_MINUS FLOAT)
  | INTEGER
  | ^(UNARY_MINUS INTEGER)
  | STRING
  | DECIMAL
  | ^(UNARY_MINUS DECIMAL)
  ;

builtintypeliteral
  : primitivetypeliteral
  | sequencetype
  | optionaltype
  | dictionarytype
  | actiontype
  | 'any'
  ;

primitivetypeliteral
  : 'decimal' | 'float' | 'integer' | 'string' | 'boolean'
  ;

typeidentifierOrAny
  : 'any'
  | typeidentifier
  ;

typeidentifier
@declarations { vqa::NestingGuard nesting; }
  : ^(DOT typeidentifier IDENTIFIER)
  | DOT? IDENTIFIER
  ;

currentTime
  : 'currentTime'
  ;

self
  : IMPLICITSELF | IMPLICITSELF_CLOSURE
  ;

// --- calls ---

constructor
  : ^(CONSTRUCTOR expression arglist)
  ;

methodcall
  : ^(METHOD_CALL skipactionname arglist)
  ;

selfcall
  : ^(SELF_CALL skipactionname arglist)
  ;

othercall
  : ^(OTHER_CALL skipactionname arglist)
  ;

dynamiccall
  : ^(DYNAMIC_CALL expression arglist)
  ;

aggregatecall
  : ^(AGGREGATECALL expression arglist)
  ;

defaultconstructor
  : ^('new' typedeclaration)
  ;

arglist
  : expression*
  ;

// The callee of a named call: the receiver is walked, the action's name
// never is.
skipactionname
  : ( DOT )=> ^(DOT expression .)
  | ( IDENTIFIER )=> IDENTIFIER
  | ( IMPLICITSELF )=> IMPLICITSELF
  | expression
  ;

// --- values ---

rvalue
  : ^(DOT expression IDENTIFIER)
  | ^(CLOSUREDOT expression IDENTIFIER)
  | ^(LBRACKET expression expression)
  | DOT? IDENTIFIER
  ;

lvalue
  : DOT? ^(DOT expression IDENTIFIER)
  | ^(LBRACKET expression expression)
  | DOT? IDENTIFIER
  ;

// --- streams ---

eventExprToStream
  : ^(EVENTEXPR_TO_STREAM topLevelEventExpression)
  ;

streamListener
  : ^(STREAM_LISTENER expression ( COLON | 'as' ) IDENTIFIER listenerAction)
  ;

listenerAction
  : ^(LISTENER_ACTION block)
  ;

streamQuery
  : ^(STREAM_QUERY ( ^(QUERY_INPUT IDENTIFIER expression) )+
      ^(QUERY_INPUT_PARAMS streamQueryInputParams) ( ^(QUERY_INPUT_PARAMS streamQueryInputParams) )?
      whereExpression? streamQueryGroupBy?
      ( streamQuerySimpleProjection | streamQueryAggregateProjection ))
  ;

whereExpression
  : ^('where' expression)
  ;

streamQueryInputParams
  : ( NO_WINDOW
    | UNBOUNDED_WINDOW
    | ^(BOUNDED_WINDOW streamQueryPartitionBy?
        ( streamQueryRetain streamQueryEvery?
        | streamQueryWithin streamQueryEvery? streamQueryRetain? )
        ( ^(WITH_UNIQUE expression) )?)
    )
    ( ^(EQUIJOINKEY expression) )?
  ;

streamQueryWithin
  : ^(WITHIN expression)
  ;

streamQueryRetain
  : ^(RETAIN expression)
  ;

streamQueryEvery
  : ^(EVERY expression)
  ;

streamQueryPartitionBy
  : ^(PARTITION_BY expression+)
  ;

streamQueryGroupBy
  : ^(GROUP_BY expression*)
  ;

streamQuerySimpleProjection
  : RSTREAM? ^(SELECT expression)
  ;

streamQueryAggregateProjection
  : ( ^(HAVING expression) )? ^(AGGREGATESELECT expression)
  ;

groupKey
  : ^(GROUPKEY dummy*)
  ;

dummy
@declarations { vqa::NestingGuard nesting; }
  : ^(DUMMYAST dummy*)
  ;
