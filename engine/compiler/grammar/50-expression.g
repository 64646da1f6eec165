// Expressions. `expression` is the entry every statement, event expression,
// display and stream query uses; one rule per precedence level runs below it,
// loosest first. Binary levels loop rather than recurse, so a long operator
// chain costs no parser stack (its tree depth is checked after the parse);
// brackets, signs and casts recurse and each holds one level of the nesting
// guard.

expression
  : ( 'from' ) => streamQuery
  | eventExprToStream
  | orExpression
  ;

orExpression
  : xorExpression ( 'or'^ xorExpression )*
  ;

xorExpression
  : andExpression ( 'xor'^ andExpression )*
  ;

andExpression
  : shiftExpression ( 'and'^ shiftExpression )*
  ;

shiftExpression
  : notExpression ( shiftOperator^ notExpression )*
  ;

// There is no '>>' token: a right shift is two '>' tokens, which may also
// close two type arguments. Written apart ("> >") they still shift, but the
// source is reported.
shiftOperator
  : t1=GREATERTHAN t2=GREATERTHAN
    {
      // A '>' made up by error recovery has no place in the source.
      if (!com::veloq::zavuvivivu::madeByRecovery($t1) && !com::veloq::zavuvivivu::madeByRecovery($t2)
          && $t2->getStartIndex($t2) != $t1->getStopIndex($t1) + 1) {
        pANTLR3_STRING text = $t1->getText($t1);
        std::string shown = text != NULL ? (const char*)text->chars : "(null)";
        com::veloq::zavuvivivu::problem(ctx, $t1, "unexpected token: '" + shown + "'", true);
      }
    }
    -> RSHIFT[$t1, ">>"]
  | LSHIFT
  ;

notExpression
  : ( 'not'^ )? relationalExpression
  ;

// On '>' the loop goes on only when an operand follows; a second '>' leaves
// the pair to the shift level.
relationalExpression
  : additiveExpression
    ( ( LESSTHAN | LESSTHANEQUAL | GREATERTHAN | GREATERTHANEQUAL | NOTEQUAL | EQUAL )^ additiveExpression )*
  ;

additiveExpression
  : multiplicativeExpression ( ( PLUS | MINUS )^ multiplicativeExpression )*
  ;

multiplicativeExpression
  : unaryExpression ( ( ASTERISK | DIV | MOD )^ unaryExpression )*
  ;

// Signs and casts recurse: each holds one nesting level, through the
// operand rule below, both in a real parse and in the cast's trial.
unaryExpression
  : MINUS nestedUnaryExpression -> ^(UNARY_MINUS[$MINUS, "UNARY_MINUS"] nestedUnaryExpression)
  | PLUS nestedUnaryExpression -> ^(UNARY_PLUS[$PLUS, "UNARY_PLUS"] nestedUnaryExpression)
  | ( LESSTHAN typedeclaration GREATERTHAN nestedUnaryExpression ) => castExpression
  | postfixExpression
  ;

nestedUnaryExpression
@declarations { com::veloq::zavuvivivu::NestingGuard nestingGuard(ctx); }
  : unaryExpression
  ;

castExpression
  : LESSTHAN typedeclaration GREATERTHAN nestedUnaryExpression
    -> ^(CAST_TO["CAST_TO"] typedeclaration nestedUnaryExpression)
  ;

// Member access, indexing and calls loop over one operand; each suffix
// becomes the root over what was read before it (a leading '.' stays a leaf
// under it). The parser builds no call node of its own: a call is an LPAREN
// node until the checker classifies it.
postfixExpression
  : actiontypedeclaration
  | DOT?
    ( ( wholenumDotIdentifier ) => wholenumDotIdentifier
    | primaryExpression
    )
    ( LBRACKET^ nestedExpression RBRACKET!
    | ( DOT joinIdentifierAsMember ) => DOT^ joinIdentifierAsMember
    | DOT^ probableIdentifier
    | l=LPAREN^ nestedArgList RPAREN!
      {
        $l->setText8($l, (pANTLR3_UINT8)"LPAREN");
      }
    )*
  | defaultconstructor
  ;

primaryExpression
  : probableIdentifier
  | literal
  | ( 'any' LPAREN ) => anyDisplay
  | builtintypeliteral
  | 'currentTime'
  | LPAREN! nestedExpression RPAREN!
  | sequenceDisplay
  | dictionaryDisplay
  ;

// An expression or argument list inside a bracket: one nesting level each.
nestedExpression
@declarations { com::veloq::zavuvivivu::NestingGuard nestingGuard(ctx); }
  : expression
  ;

nestedArgList
@declarations { com::veloq::zavuvivivu::NestingGuard nestingGuard(ctx); }
  : argList
  ;

wholenumDotIdentifier
  : WHOLENUMDOT probableIdentifier
    -> ^(DOT["."] INTEGER[$WHOLENUMDOT.text->chars] probableIdentifier)
  ;

defaultconstructor
  : 'new'^ typedeclaration
  ;

argList
  : ( expression ( COMMA! expression )* )?
  ;

// --- literalArgList (rules2) ---
// The arguments of an annotation: literals only, side by side.
literalArgList
  : ( literal ( COMMA! literal )* )?
  ;
