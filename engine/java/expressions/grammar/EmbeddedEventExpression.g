// The text form of embedded event expressions: the lexer and the parser that
// turn a Java application's expression text into the tree the generator
// walks. Generated at build time by the ANTLR 2 tool for the C++ runtime;
// both share the hand-written vocabulary EmbeddedEventExpressionVocabTokenTypes.txt,
// whose numbers the generator's walk depends on.
//
// Neither recogniser recovers from errors: the first recognition error ends
// the parse. Timer durations are decided by a trial of the float form made
// once after the keyword, so that an operand is parsed only once whatever
// its nesting (a trial of the whole operand at every level would take time
// exponential in the nesting).

header "pre_include_hpp" {
// Generated from EmbeddedEventExpression.g; do not edit.
}

header "post_include_hpp" {
#include <string>
}

options {
  language = "Cpp";
  namespace = "com::veloq::zavuvivivu";
  namespaceStd = "std";
  namespaceAntlr = "antlr";
  genHashLines = false;
}

class EmbeddedEventExpressionParser extends Parser;
options {
  k = 2;
  buildAST = true;
  importVocab = EmbeddedEventExpressionVocab;
  exportVocab = EmbeddedEventExpressionGenerator;
  defaultErrorHandler = false;
}
{
 public:
  // Operands nested more deeply than this (parentheses, "not", "all",
  // chained operators and qualified names) are refused before the
  // recursion of the parser, the walk or the deletion of the tree could
  // exhaust the thread's stack.
  static constexpr int kMaxNesting = 256;
  // Thrown when an operand nests deeper than kMaxNesting.
  struct NestingTooDeep {};
  // The vocabulary's names and size, for the generator that shares it.
  static const char* const* vocabularyNames() { return tokenNames; }
  static int vocabularySize() { return NUM_TOKENS; }

 private:
  int nesting_ = 0;

  void enterNesting() {
    if (++nesting_ > kMaxNesting) throw NestingTooDeep();
  }
  void leaveNesting() { --nesting_; }
  // Each operator of a left-associative chain nests the tree built so far
  // one level deeper; the rule gives the levels back at its end.
  void chain(int& chained) {
    ++chained;
    enterNesting();
  }

  // Whether a float literal and a closing parenthesis come next (a trial
  // that builds nothing and consumes nothing).
  bool floatDurationAhead() {
    const int start = mark();
    ++inputState->guessing;
    bool ok = true;
    try {
      floatLiteral();
      match(RPAREN);
    } catch (antlr::RecognitionException&) {
      ok = false;
    }
    rewind(start);
    --inputState->guessing;
    return ok;
  }

  // The duration of a timer whose keyword node is timer: a float literal
  // (added as its child) or a parameter "?" (the node becomes
  // questionType); the closing parenthesis follows.
  void timerDuration(antlr::ASTPair& currentAST, antlr::RefAST timer, int questionType) {
    if (floatDurationAhead()) {
      floatLiteral();
      if (inputState->guessing == 0) astFactory->addASTChild(currentAST, returnAST);
    } else {
      match(QUESTION);
      if (inputState->guessing == 0) timer->setType(questionType);
    }
  }

  static int namedComparison(int type, bool question) {
    switch (type) {
      case EQUAL: return question ? NAMEDEVEQUALQUESTION : NAMEDEVEQUAL;
      case LESSTHAN: return question ? NAMEDEVLESSTHANQUESTION : NAMEDEVLESSTHAN;
      case LESSTHANEQUAL: return question ? NAMEDEVLESSTHANEQUALQUESTION : NAMEDEVLESSTHANEQUAL;
      case GREATERTHAN: return question ? NAMEDEVGREATERTHANQUESTION : NAMEDEVGREATERTHAN;
      default: return question ? NAMEDEVGREATERTHANEQUALQUESTION : NAMEDEVGREATERTHANEQUAL;
    }
  }
  static int positionalComparison(int type, bool question) {
    switch (type) {
      case EQUAL: return question ? EVEQUALQUESTION : EVEQUAL;
      case LESSTHAN: return question ? EVLESSTHANQUESTION : EVLESSTHAN;
      case LESSTHANEQUAL: return question ? EVLESSTHANEQUALQUESTION : EVLESSTHANEQUAL;
      case GREATERTHAN: return question ? EVGREATERTHANQUESTION : EVGREATERTHAN;
      default: return question ? EVGREATERTHANEQUALQUESTION : EVGREATERTHANEQUAL;
    }
  }
}

eventexpression
  : ( "all" eventTemplateCoassign EOF ) => onAllOptimisation
  | topeventexpression EOF!
  ;

onAllOptimisation
  : a:"all"^ { #a->setType(OPTIMISEDALL); } eventTemplateCoassign
  ;

topeventexpression
  : followbyexpr
  ;

followbyexpr { int chained = 0; }
  : orexpr ( FOLLOWBY^ { chain(chained); } orexpr )* { nesting_ -= chained; }
  ;

orexpr { int chained = 0; }
  : xorexpr ( "or"^ { chain(chained); } xorexpr )* { nesting_ -= chained; }
  ;

xorexpr { int chained = 0; }
  : andexpr ( "xor"^ { chain(chained); } andexpr )* { nesting_ -= chained; }
  ;

andexpr { int chained = 0; }
  : allexpr ( "and"^ { chain(chained); } allexpr )* { nesting_ -= chained; }
  ;

allexpr
  : "all"^ { enterNesting(); } notexpr { leaveNesting(); }
  | notexpr
  ;

notexpr
  : "not"^ { enterNesting(); } allexpr { leaveNesting(); }
  | withinexpr
  ;

withinexpr
  : simpleexpr ( w:"within"^ LPAREN! { timerDuration(currentAST, #w, WITHINQUESTION); } RPAREN! )?
  ;

simpleexpr
  : timer
  | "unmatched"^ eventTemplateCoassign
  | "completed"^ eventTemplateCoassign
  | eventTemplateCoassign
  | LPAREN! { enterNesting(); } topeventexpression { leaveNesting(); } RPAREN!
  ;

timer
  : waitTimer
  | at
  ;

waitTimer
  : w:"wait"^ LPAREN! { timerDuration(currentAST, #w, WAITQUESTION); } RPAREN!
  ;

at
  : "at"^ LPAREN! atField COMMA! atField COMMA! atField COMMA! atField COMMA! atField ( COMMA! atField )? RPAREN!
  ;

floatLiteral
  : ( m:MINUS^ { #m->setType(FLOATMINUS); } | PLUS! )? FLOAT
  ;

eventTemplateCoassign
  : eventTemplate ( COLON^ singleId )?
  ;

eventTemplate
  : id:identifier LPAREN! eventTemplateFieldList RPAREN!
    { #eventTemplate = #([EVENTTEMPLATE, id_AST->getText()], #eventTemplate); }
  ;

singleId
  : i:IDENTIFIER
    {
      const std::string text = #i->getText();
      if (!text.empty() && text[0] == '#') #i->setText(text.substr(1));
    }
  ;

identifier { int chained = 0; }
  : singleId ( DOT^ { chain(chained); } singleId )* { nesting_ -= chained; }
  ;

eventTemplateFieldList
  : ( eventFieldExpression ( COMMA! eventFieldExpression )* )?
  ;

eventFieldExpression
  : ( asterisk ) => asterisk
  | ( relational ) => relational
  | range
  ;

asterisk
  : singleId EQUAL! ASTERISK! { #asterisk = #([NAMEDWILDCARD, "NAMEDWILDCARD"], #asterisk); }
  | a:ASTERISK { #a->setType(WILDCARD); }
  ;

relational
  : literal { #relational = #([EVEQUAL, "EVEQUAL"], #relational); }
  | QUESTION! { #relational = #[EVEQUALQUESTION, "EVEQUALQUESTION"]; }
  | ( singleId comparison literal ) => singleId ( EQUAL^ | LESSTHAN^ | LESSTHANEQUAL^ | GREATERTHAN^ | GREATERTHANEQUAL^ ) literal
    { #relational->setType(namedComparison(#relational->getType(), false)); }
  | ( EQUAL^ | LESSTHAN^ | LESSTHANEQUAL^ | GREATERTHAN^ | GREATERTHANEQUAL^ ) literal
    { #relational->setType(positionalComparison(#relational->getType(), false)); }
  | ( singleId comparison QUESTION ) => singleId ( EQUAL^ | LESSTHAN^ | LESSTHANEQUAL^ | GREATERTHAN^ | GREATERTHANEQUAL^ ) QUESTION!
    { #relational->setType(namedComparison(#relational->getType(), true)); }
  | ( EQUAL^ | LESSTHAN^ | LESSTHANEQUAL^ | GREATERTHAN^ | GREATERTHANEQUAL^ ) QUESTION!
    { #relational->setType(positionalComparison(#relational->getType(), true)); }
  ;

// The operator of a comparison, for the trials of the named forms.
comparison
  : EQUAL | LESSTHAN | LESSTHANEQUAL | GREATERTHAN | GREATERTHANEQUAL
  ;

range
  : lrange c:COLON^ { #c->setType(RANGE); } rrange
  | singleId "in"! lrange n:COLON^ { #n->setType(NAMEDRANGE); } rrange
  ;

lrange
  : ( LBRACKET^ | LPAREN^ ) literal
  | b:LBRACKET QUESTION! { #b->setType(LBRACKETQUESTION); }
  | p:LPAREN QUESTION! { #p->setType(LPARENQUESTION); }
  ;

rrange
  : literal ( RPAREN^ | RBRACKET^ )
  | ( QUESTION RBRACKET ) => QUESTION! b:RBRACKET { #b->setType(RBRACKETQUESTION); }
  | QUESTION! p:RPAREN { #p->setType(RPARENQUESTION); }
  ;

literal
  : location
  | "false"
  | "true"
  | STRING
  | ( ( MINUS | PLUS )? INTEGER ) => integerLiteral
  | floatLiteral
  ;

integerLiteral
  : ( MINUS^ | PLUS! )? INTEGER
  ;

location
  : LPAREN^ floatLiteral COMMA! floatLiteral COMMA! floatLiteral COMMA! floatLiteral RPAREN!
  ;

atField
  : ( atSet | atList ) { #atField = #([AT_FIELD, "AT_FIELD"], #atField); }
  ;

atSet
  : ( ASTERISK DIV ) => d:ASTERISK^ { #d->setType(AT_DIVISOR); } DIV! integerLiteral
  | ( integerLiteral COLON ) => integerLiteral r:COLON^ { #r->setType(AT_RANGE); } integerLiteral
  | integerLiteral { #atSet = #([AT_EXPR, "AT_EXPR"], #atSet); }
  | w:ASTERISK { #w->setType(AT_WILDCARD); }
  ;

atList
  : LBRACKET! atSet ( COMMA! atSet )* RBRACKET!
  ;

class EmbeddedEventExpressionLexer extends Lexer;
options {
  k = 2;
  importVocab = EmbeddedEventExpressionVocab;
  testLiterals = false;
  caseSensitiveLiterals = true;
  charVocabulary = '\u0000'..'\u00FF';
  defaultErrorHandler = false;
}

WHITESPACE
  : ( ' ' | '\t' | '\f' | '\r' | '\n' { newline(); } ) { $setType(antlr::Token::SKIP); }
  ;

// A name written with a leading "#" is never a keyword.
IDENTIFIER
  : ( '#' )? LETTER ( IDCHAR )*
    { if (text[_begin] != '#') $setType(testLiteralsTable(_ttype)); }
  ;

protected LETTER : 'a'..'z' | 'A'..'Z' | '_' | '$' ;
protected IDCHAR : LETTER | DIGIT ;
protected DIGIT : '0'..'9' ;
protected OCTDIGIT : '0'..'7' ;
protected HEXDIGIT : DIGIT | 'a'..'f' | 'A'..'F' ;
protected EXPONENT : ( 'e' | 'E' ) ( '+' | '-' )? ( DIGIT )+ ;
protected ESC : '\\' ( '"' | '\\' | 'n' | 't' ) ;

// Bytes 3 to 255 but the double quote and the backslash, and four escapes
// left as written for the generator to translate.
STRING
  : '"' ( ESC | '\u0003'..'!' | '#'..'[' | ']'..'\u00FF' )* '"'
  ;

// Integers (decimal, octal, lower-case "0x" hexadecimal), floats, and the
// dot of a qualified name. The two float forms are tried first, so that a
// number whose fraction or exponent is incomplete falls back to the integer
// before it ("1e" is 1 and the identifier e); a leading "0" starts an octal
// integer that ends at the first digit that is not octal ("08" is 0 and 8).
INTEGER
  : ( ( DIGIT )+ '.' ( DIGIT )* ( EXPONENT )? ) =>
      ( DIGIT )+ '.' ( DIGIT )* ( EXPONENT )? { $setType(FLOAT); }
  | ( ( DIGIT )+ ( '.' ( DIGIT )* EXPONENT | EXPONENT ) ) =>
      ( DIGIT )+ ( '.' ( DIGIT )* EXPONENT | EXPONENT ) { $setType(FLOAT); }
  | ( '0' 'x' ) => '0' 'x' ( HEXDIGIT )+
  | '.' ( ( DIGIT )+ ( EXPONENT )? { $setType(FLOAT); } | { $setType(DOT); } )
  | '0' ( options { greedy = true; } : OCTDIGIT )*
  | '1'..'9' ( options { greedy = true; } : DIGIT )*
  ;

MINUS : '-' ( '>' { $setType(FOLLOWBY); } )? ;
LESSTHAN : '<' ( '=' { $setType(LESSTHANEQUAL); } )? ;
GREATERTHAN : '>' ( '=' { $setType(GREATERTHANEQUAL); } )? ;
LPAREN : '(' ;
RPAREN : ')' ;
LBRACKET : '[' ;
RBRACKET : ']' ;
ASTERISK : '*' ;
PLUS : '+' ;
COMMA : ',' ;
DIV : '/' ;
COLON : ':' ;
EQUAL : '=' ;
QUESTION : '?' ;
