// ---------------------------------------------------------------------------
// Lexer rules. The lexer works on bytes: identifiers and numbers are ASCII,
// bytes of 0x80 and above appear only in strings, comments and the UTF-8 forms
// of the separators and the byte-order mark spelled out byte by byte below.
// Rule order is the order of preference when two rules match the same text:
// keywords first, then the reserved-word lists, then IDENTIFIER.
// ---------------------------------------------------------------------------

// Keywords and the "@" sign, case-exact. Each rule is named after its number
// in the shared vocabulary; the parser writes them as string literals, which
// ANTLR maps onto these rules. They are spelled out here so that every keyword
// is lexed as such even where no parser rule uses it yet.
T__136 : 'package' ;  T__137 : 'using' ;  T__138 : 'monitor' ;  T__139 : 'persistent' ;
T__140 : 'import' ;  T__141 : 'as' ;  T__142 : '@' ;  T__143 : 'event' ;
T__144 : 'aggregate' ;  T__145 : 'bounded' ;  T__146 : 'unbounded' ;  T__147 : 'decimal' ;
T__148 : 'float' ;  T__149 : 'integer' ;  T__150 : 'string' ;  T__151 : 'boolean' ;
T__152 : 'any' ;  T__153 : 'sequence' ;  T__154 : 'optional' ;  T__155 : 'dictionary' ;
T__156 : 'action' ;  T__157 : 'stream' ;  T__158 : 'constant' ;  T__159 : 'wildcard' ;
T__160 : 'static' ;  T__161 : 'returns' ;  T__162 : 'die' ;  T__163 : 'break' ;
T__164 : 'continue' ;  T__165 : 'print' ;  T__166 : 'log' ;  T__167 : 'at' ;
T__168 : 'try' ;  T__169 : 'catch' ;  T__170 : 'on' ;  T__171 : 'if' ;
T__172 : 'then' ;  T__173 : 'else' ;  T__174 : 'ifpresent' ;  T__175 : 'switch' ;
T__176 : 'case' ;  T__177 : 'default' ;  T__178 : 'while' ;  T__179 : 'for' ;
T__180 : 'in' ;  T__181 : 'spawn' ;  T__182 : 'to' ;  T__183 : 'emit' ;
T__184 : 'route' ;  T__185 : 'enqueue' ;  T__186 : 'send' ;  T__187 : 'return' ;
T__188 : 'throw' ;  T__189 : 'or' ;  T__190 : 'xor' ;  T__191 : 'and' ;
T__192 : 'all' ;  T__193 : 'not' ;  T__194 : 'within' ;  T__195 : 'unmatched' ;
T__196 : 'completed' ;  T__197 : 'wait' ;  T__198 : 'currentTime' ;  T__199 : 'new' ;
T__200 : 'false' ;  T__201 : 'true' ;  T__202 : 'from' ;  T__203 : 'select' ;
T__204 : 'rstream' ;  T__205 : 'where' ;  T__206 : 'join' ;  T__207 : 'equals' ;
T__208 : 'retain' ;  T__209 : 'every' ;  T__210 : 'with' ;  T__211 : 'unique' ;
T__212 : 'partition' ;  T__213 : 'by' ;  T__214 : 'group' ;  T__215 : 'having' ;

// Words the parser accepts as names while warning that the language may take
// them over one day.
SOFTRESERVEDKEYWORDS_LIST
    : 'abstract' | 'assert' | 'await' | 'bignum' | 'byte' | 'char' | 'class'
    | 'enum' | 'eval' | 'except' | 'extends' | 'finally' | 'immutable'
    | 'implements' | 'instanceof' | 'interface' | 'native' | 'null'
    | 'otherwise' | 'private' | 'protected' | 'public' | 'runtime'
    | 'sortedsequence' | 'super' | 'synchronized' | 'sync' | 'table' | 'throws'
    | 'transient' | 'void' | 'volatile' | 'window' | 'FROM' | 'SYNC'
    ;

// Upper-case spellings of the stream-query words.
STREAMQUERY_RESERVEDKEYWORDS_LIST
    : 'ALL' | 'AND' | 'BY' | 'EQUALS' | 'EVERY' | 'FALSE' | 'GROUP' | 'HAVING'
    | 'IN' | 'JOIN' | 'LARGEST' | 'NOT' | 'OR' | 'PARTITION' | 'RETAIN'
    | 'RSTREAM' | 'SELECT' | 'SMALLEST' | 'TRUE' | 'UNIQUE' | 'WHERE' | 'WITH'
    | 'WITHIN'
    ;

HARDRESERVEDKEYWORDS_LIST
    : 'streamsource'
    ;

// Keywords only inside a stream query; names everywhere else.
STREAMQUERY_HARDRESERVEDKEYWORDS_LIST
    : 'largest' | 'smallest'
    ;

IDENTIFIER
    : IDCHAR (IDCHAR | DIGIT)*
    ;

// The "#" stays in the text; a keyword after it is part of the name.
HASH_PREFIXED_IDENTIFIER
    : '#' IDCHAR (IDCHAR | DIGIT)*
    ;

// Only a lower-case "x" makes a hexadecimal number: "0X1F" is the integer 0
// followed by the name X1F.
INTEGER
    : '0x' HEXDIGIT+
    | WHOLENUM
    ;

FLOAT
    : WHOLENUM '.' EXPONENT
    | WHOLENUM '.' WHOLENUM EXPONENT?
    | '.' WHOLENUM EXPONENT?
    | WHOLENUM EXPONENT
    ;

// Digits followed by a dot that starts nothing numeric ("1.", "1..2", "1.x").
// The token holds the digits alone: it is emitted before the dot is matched,
// so the dot belongs to no token and the parser restores it where the number
// is a float value or reads the following name as a member of the number.
// The recogniser state's type must be set by hand because the rule's own type
// is only stored when the rule returns, after this early emit.
WHOLENUMDOT
    : WHOLENUM { LEXSTATE->type = WHOLENUMDOT; EMIT(); } '.'
    ;

// Only a lower-case "d" makes a decimal, and never after bare digits: "1d" is
// the integer 1 and the name d.
DECIMAL
    : WHOLENUM '.' EXPONENT? 'd'
    | WHOLENUM '.' WHOLENUM EXPONENT? 'd'
    | '.' WHOLENUM EXPONENT? 'd'
    | WHOLENUM EXPONENT 'd'
    ;

DOT : '.' ;

// Raw newlines and any UTF-8 text may stand inside a string; the text keeps
// the quotes and escapes as written.
STRING
    : '"' (ESC | ~('"' | '\\'))* '"'
    ;

// One token per whitespace character, each skipped so the parser never sees
// it (nothing goes to a hidden channel).
WS
    : (NON_UNICODE_WHITESPACE | UNICODE_ZS | UNICODE_ZL | UNICODE_ZP) { SKIP(); }
    ;

// The UTF-8 byte-order mark is a real token: the parser accepts it only as
// the first token of a compilation unit.
BOM : '\u00EF' '\u00BB' '\u00BF' ;

LPAREN           : '(' ;
RPAREN           : ')' ;
LBRACKET         : '[' ;
RBRACKET         : ']' ;
LCURLY           : '{' ;
RCURLY           : '}' ;
ASTERISK         : '*' ;
DIV              : '/' ;
MOD              : '%' ;
PLUS             : '+' ;
MINUS            : '-' ;
ASSIGN           : ':=' ;
LESSTHAN         : '<' ;
LESSTHANEQUAL    : '<=' ;
// There is no ">>" token: the parser joins two adjacent ">" into a shift, so
// that nested type arguments close with ">>" unharmed.
GREATERTHAN      : '>' ;
GREATERTHANEQUAL : '>=' ;
NOTEQUAL         : '!=' ;
EQUAL            : '=' ;
FOLLOWBY         : '->' ;
LSHIFT           : '<<' ;
SEMICOLON        : ';' ;
COLON            : ':' ;
COMMA            : ',' ;

// A line comment ends before the newline or at the end of input; a carriage
// return before the newline belongs to the comment.
COMMENT
    : '//' ~('\n')* { SKIP(); }
    ;

// Block comments do not nest: the first "*/" ends one. Left open, the rule
// fails at the end of input.
ML_COMMENT
    : '/*' (options { greedy = false; } : '\n' | .)* '*/' { SKIP(); }
    ;

fragment LETTER   : 'A'..'Z' | 'a'..'z' ;
fragment IDCHAR   : '$' | 'A'..'Z' | '_' | 'a'..'z' ;
fragment DIGIT    : '0'..'9' ;
fragment HEXDIGIT : '0'..'9' | 'A'..'F' | 'a'..'f' ;
fragment EXPONENT : ('e' | 'E') ('+' | '-')? DIGIT+ ;
fragment WHOLENUM : DIGIT+ ;
fragment ESC      : '\\' ('"' | '\\' | 'n' | 'r' | 't') ;

fragment NON_UNICODE_WHITESPACE
    : '\u0009'..'\u000D' | '\u001C'..'\u001F'
    ;

// UTF-8 forms of the space separators U+0020, U+00A0, U+1680, U+180E,
// U+2000 to U+200A, U+202F, U+205F and U+3000 (U+0085 is not whitespace).
fragment UNICODE_ZS
    : '\u0020'
    | '\u00C2' '\u00A0'
    | '\u00E1' '\u009A' '\u0080'
    | '\u00E1' '\u00A0' '\u008E'
    | '\u00E2' '\u0080' ('\u0080'..'\u008A' | '\u00AF')
    | '\u00E2' '\u0081' '\u009F'
    | '\u00E3' '\u0080' '\u0080'
    ;

// U+2028 line separator and U+2029 paragraph separator.
fragment UNICODE_ZL : '\u00E2' '\u0080' '\u00A8' ;
fragment UNICODE_ZP : '\u00E2' '\u0080' '\u00A9' ;
