// Type declarations: the type written in the source, resolved to its type
// object (container and action types made on first use), each use recorded
// as a dependency of the owner; `typedeclarationPlugin`, the entry rule for
// a type named on behalf of a given type.
//
// What the rest of the checker calls (keep these signatures):
//   typedeclaration[bool allowOwn] returns [pANTLR3_BASE_TREE first, vqz::ZavuvivivuType* type]
//     allowOwn off: inside a field declaration, the owner itself is refused
//   typeidentifier returns [pANTLR3_BASE_TREE first, vqz::NamedObject* object]
//   typeidentifierOrAny returns [pANTLR3_BASE_TREE first, vqz::NamedObject* object]
// The results are the error type (never null) after an error, null only
// while backtracking.

typedeclarationPlugin[vqz::ZavuvivivuTypeDependent* givenOwner] returns [vqz::ZavuvivivuType* type]
scope global, TopLevelScope;
@init {
  $type = chk::errorType();
  chk::enterUnit(ctx, false, NULL, NULL, false);
  $TopLevelScope::owner = givenOwner;
}
  : t=typedeclaration[true] { $type = $t.type; }
  ;

typedeclaration[bool allowOwn] returns [pANTLR3_BASE_TREE first, vqz::ZavuvivivuType* type]
@init {
  $first = LT(1);
  $type = BACKTRACKING == 0 ? chk::errorType() : NULL;
}
@after { if (BACKTRACKING == 0) chk::recordTypeUse(ctx, $first, $type); }
  : 'decimal' { $type = vqz::ZavuvivivuType::decimalType; }
  | 'float' { $type = vqz::ZavuvivivuType::floatType; }
  | 'integer' { $type = vqz::ZavuvivivuType::integerType; }
  | 'string' { $type = vqz::ZavuvivivuType::stringType; }
  | 'boolean' { $type = vqz::ZavuvivivuType::boolType; }
  | 'any' { $type = vqz::ZavuvivivuType::anyType; }
  | o=objecttypedeclaration[allowOwn] { $type = $o.type; }
  ;

objecttypedeclaration[bool allowOwn] returns [vqz::ZavuvivivuType* type]
@declarations { pANTLR3_BASE_TREE first = NULL; }
@init {
  first = LT(1);
  $type = BACKTRACKING == 0 ? chk::errorType() : NULL;
}
  : t=typeidentifier { $type = chk::instantiable(ctx, chk::useType(ctx, $t.object, first, allowOwn), first); }
  | s=sequencetype { $type = $s.type; }
  | o=optionaltype { $type = $o.type; }
  | d=dictionarytype { $type = $d.type; }
  | a=actiontype { $type = $a.type; }
  | st=streamtype { $type = $st.type; }
  ;

typeidentifierOrAny returns [pANTLR3_BASE_TREE first, vqz::NamedObject* object]
@init {
  $first = LT(1);
  $object = BACKTRACKING == 0 ? chk::errorType() : NULL;
}
  : t=typeidentifier { $object = $t.object; }
  | 'any' { $object = vqz::ZavuvivivuType::anyType; }
  ;

// A qualified name nests to the left: a.b.c is ^(DOT ^(DOT a b) c); a
// leading dot (an absolute name) is a leaf in front of the first part.
typeidentifier returns [pANTLR3_BASE_TREE first, vqz::NamedObject* object]
@init {
  $first = LT(1);
  $object = BACKTRACKING == 0 ? chk::errorType() : NULL;
}
  : ^(DOT left=typeidentifier name=IDENTIFIER)
    { $object = chk::lookupTypeOrNamespace(ctx, $left.object, chk::nodeText($name), $name); }
  | DOT name=IDENTIFIER { $object = chk::lookupTypeOrNamespace(ctx, chk::rootNamespace(), chk::nodeText($name), $name); }
  | name=IDENTIFIER { $object = chk::lookupTypeOrNamespace(ctx, NULL, chk::nodeText($name), $name); }
  ;

sequencetype returns [vqz::ZavuvivivuType* type]
@init { $type = BACKTRACKING == 0 ? chk::errorType() : NULL; }
  : ^('sequence' e=typedeclaration[true]) { $type = chk::sequenceOf(ctx, $e.type); }
  ;

optionaltype returns [vqz::ZavuvivivuType* type]
@init { $type = BACKTRACKING == 0 ? chk::errorType() : NULL; }
  : ^(o='optional' e=typedeclaration[true]) { $type = chk::optionalOf(ctx, $e.type, $o); }
  ;

dictionarytype returns [vqz::ZavuvivivuType* type]
@init { $type = BACKTRACKING == 0 ? chk::errorType() : NULL; }
  : ^(d='dictionary' k=typedeclaration[true] v=typedeclaration[true]) { $type = chk::dictionaryOf(ctx, $k.type, $v.type, $d); }
  ;

streamtype returns [vqz::ZavuvivivuType* type]
@init { $type = BACKTRACKING == 0 ? chk::errorType() : NULL; }
  : ^('stream' e=typedeclaration[true]) { $type = chk::streamOf(ctx, $e.type); }
  ;

actiontype returns [vqz::ZavuvivivuType* type]
@declarations { vqz::ZavuvivivuType* returnType = NULL; }
@init { $type = BACKTRACKING == 0 ? chk::errorType() : NULL; }
  : ^('action' p=actionTypeParams ( ret=actionReturn { returnType = $ret.type; } )?)
    { $type = chk::actionOf(ctx, returnType, $p.types); }
  ;

actionTypeParams returns [std::vector<vqz::ZavuvivivuType*> types]
  : ^(ACTION_PARAMS ( t=typedeclaration[true] { $types.push_back($t.type); } )*)
  ;
