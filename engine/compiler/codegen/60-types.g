// Type declarations: walked only (the checker resolved them): emit
// nothing. Owner: declarations.
typedeclaration
  : 'decimal' | 'float' | 'integer' | 'string' | 'boolean' | 'any'
  | objecttypedeclaration
  ;

objecttypedeclaration
  : typeidentifier
  | sequencetype
  | optionaltype
  | dictionarytype
  | actiontype
  | streamtype
  ;

typeidentifierOrAny
  : typeidentifier
  | 'any'
  ;

// A qualified name nests to the left; a leading dot is a leaf in front of
// the first part.
typeidentifier
  : ^(DOT typeidentifier IDENTIFIER)
  | DOT? IDENTIFIER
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
