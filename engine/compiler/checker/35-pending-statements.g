// Stand-ins for the statement rules that monitors, events and aggregates
// walk (`constantDefinition`, `variableDeclaration`), until the statement
// checks define them: they match the trees and check nothing. The fragment
// that defines the real rules deletes this file.

constantDefinition
  : ^('constant' . IDENTIFIER .)
  ;

variableDeclaration
  : ^(VARIABLEDECL . IDENTIFIER+)
  ;
