// Action declarations and bodies. Not checked yet: `actionBody` only holds
// its scope (inside an action body), which the lookups test.
actionBody
scope { bool marker; }
  : ACTION_BODY
  ;

// An action's return type (also of an action type).
actionReturn returns [vqz::ZavuvivivuType* type]
@init { $type = BACKTRACKING == 0 ? chk::errorType() : NULL; }
  : ^(ACTION_RETURN t=typedeclaration[true]) { $type = $t.type; }
  ;
