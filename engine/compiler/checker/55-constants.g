// Constant expressions, literals and type literals. Owner: the expression
// checks.
//
// What the rest of the checker calls (keep these signatures):
//   constantExpression returns [vqz::ZavuvivivuValue value, vqz::ZavuvivivuType* type]
//     a literal or a minus sign before a number literal (constants,
//     annotation arguments, the constant alternative of `expression`): its
//     value and type, range-checked (ConstantLiterals.h). (Changed from the
//     frame's first form, which gave an ExpressionResult and had a rule
//     `literal`.)
//   primitivetypeliteral, builtintypeliteral returns [vqz::ExpressionResult r]
//     a type named in an expression: the type, not a value.
constantExpression returns [vqz::ZavuvivivuValue value, vqz::ZavuvivivuType* type]
@init {
  $value.u = 0;
  $type = NULL;
}
  : 'false' { $value = vqz::ZavuvivivuValue::fromBool(false); $type = vqz::ZavuvivivuType::boolType; }
  | 'true' { $value = vqz::ZavuvivivuValue::fromBool(true); $type = vqz::ZavuvivivuType::boolType; }
  | ^(UNARY_MINUS n=INTEGER) { if (BACKTRACKING == 0) $value = chk::integerValue(ctx, $n, true); $type = vqz::ZavuvivivuType::integerType; }
  | n=INTEGER { if (BACKTRACKING == 0) $value = chk::integerValue(ctx, $n, false); $type = vqz::ZavuvivivuType::integerType; }
  | ^(UNARY_MINUS n=FLOAT) { if (BACKTRACKING == 0) $value = chk::floatValue(ctx, $n, true); $type = vqz::ZavuvivivuType::floatType; }
  | n=FLOAT { if (BACKTRACKING == 0) $value = chk::floatValue(ctx, $n, false); $type = vqz::ZavuvivivuType::floatType; }
  | ^(UNARY_MINUS n=DECIMAL) { if (BACKTRACKING == 0) $value = chk::decimalValue(ctx, $n, true); $type = vqz::ZavuvivivuType::decimalType; }
  | n=DECIMAL { if (BACKTRACKING == 0) $value = chk::decimalValue(ctx, $n, false); $type = vqz::ZavuvivivuType::decimalType; }
  | n=STRING { if (BACKTRACKING == 0) $value = chk::stringValue(ctx, $n); $type = vqz::ZavuvivivuType::stringType; }
  ;

primitivetypeliteral returns [vqz::ExpressionResult r]
  : 'decimal' { $r = vqz::ExpressionResult(vqz::ZavuvivivuType::decimalType, false); }
  | 'float' { $r = vqz::ExpressionResult(vqz::ZavuvivivuType::floatType, false); }
  | 'integer' { $r = vqz::ExpressionResult(vqz::ZavuvivivuType::integerType, false); }
  | 'boolean' { $r = vqz::ExpressionResult(vqz::ZavuvivivuType::boolType, false); }
  | 'string' { $r = vqz::ExpressionResult(vqz::ZavuvivivuType::stringType, false); }
  ;

builtintypeliteral returns [vqz::ExpressionResult r]
  : p=primitivetypeliteral { $r = $p.r; }
  | s=sequencetype { $r = vqz::ExpressionResult($s.type, false); }
  | o=optionaltype { $r = vqz::ExpressionResult($o.type, false); }
  | d=dictionarytype { $r = vqz::ExpressionResult($d.type, false); }
  | a=actiontype { $r = vqz::ExpressionResult($a.type, false); }
  | st=streamtype { $r = vqz::ExpressionResult($st.type, false); }
  | 'any' { $r = vqz::ExpressionResult(vqz::ZavuvivivuType::anyType, false); }
  ;
